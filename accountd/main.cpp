/*
 * Hands the command line to RunAccountd and returns its result.
 */
#include "accountd/app.h"

int main(int argc, char** argv) { return sandrift::server::RunAccountd(argc, argv); }
