/*
 * Runs a socket whose blocking reads sit on their own thread, while opening, writing and closing
 * happen outside it and share two atomic flags with it.
 */
#include "net/stream_connection.h"

#include <vector>

namespace QuorvelConnection {

bool StreamConnection::Open(const std::string& host, int port, int connect_timeout_ms, std::size_t buffer_size,
                            OnBytes on_bytes, std::string& error) {
  // Ends an earlier reader first, since assigning to a thread that is still joinable would
  // terminate the program.
  Close();
  closing_ = false;
  read_failed_ = false;
  if (!socket_.Connect(host, port, connect_timeout_ms, error)) return false;
  socket_.SetNoDelay(true);
  // Writes happen on the main thread; a peer that stops reading must not stall the frame for long.
  socket_.SetSendTimeout(connect_timeout_ms);
  reader_ = std::thread([this, buffer_size, on_bytes = std::move(on_bytes)] {
    std::vector<char> buf(buffer_size);
    std::string err;
    for (;;) {
      long n = socket_.Read(buf.data(), buf.size(), err);
      if (n > 0) {
        on_bytes(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && !closing_) read_failed_ = true;
      socket_.MarkBroken();
      return;
    }
  });
  return true;
}

bool StreamConnection::Write(std::string_view data, std::string& error) {
  return socket_.Write(data, 65536, error);
}

void StreamConnection::Close() {
  closing_ = true;
  // Shutdown lets a blocked read return, so the join can finish before the socket is closed.
  // Calling Close from on_bytes would make the reader join itself.
  socket_.Shutdown();
  if (reader_.joinable()) reader_.join();
  socket_.Close();
}

}  // namespace QuorvelConnection
