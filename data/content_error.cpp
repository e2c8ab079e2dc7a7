/*
 * Turns a content fault into one line of text, leaving out each position that is negative and
 * writing "(text)" for an unnamed table, and logs it as an error.
 */
#include "data/content_error.h"

#include "engine/debug.h"

namespace ReadCsv {

std::string ContentError::ToString() const {
  std::string out = table.empty() ? std::string("(text)") : table;
  if (row >= 0) out += " row " + std::to_string(row);
  if (line >= 0) out += " (line " + std::to_string(line) + ")";
  if (column >= 0) out += " column " + std::to_string(column);
  out += ": ";
  out += message;
  return out;
}

void ContentError::Log() const { engine::Debug::LogError(ToString()); }

}  // namespace ReadCsv
