#pragma once
// Turning the byte stream of a long-lived connection into messages. Both run on the reader
// thread and keep only the unfinished tail between reads.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace QuorvelConnection {

// Lines ended by a line feed; empty lines are dropped, the text after the last line feed waits
// for the next read.
class LineSplitter {
 public:
  // An unfinished line longer than this is dropped (reported through Feed's return).
  static constexpr std::size_t MaxLine = 8u << 20;

  // Appends complete lines to `out`; false when an overlong unfinished line was dropped.
  bool Feed(std::string_view bytes, std::vector<std::string>& out);
  void Clear() { tempRead.clear(); }
  const std::string& Pending() const { return tempRead; }

  std::string tempRead;
};

// Plain JSON messages of the room channel, split at line feeds and carriage returns. A piece
// that starts with "{" and ends with "}" is a message; a piece that starts with "{" but does not
// end in "}" waits and the following pieces are joined to it. UTF-8 sequences cut by a read
// boundary are kept whole.
class JsonPieceSplitter {
 public:
  static constexpr std::size_t MaxPending = 8u << 20;

  // Appends parsed messages to `out`; returns the number of pieces that did not parse.
  int Feed(std::string_view bytes, std::vector<nlohmann::ordered_json>& out);
  void Clear() {
    tempRead.clear();
    tempstring.clear();
    lineTail.clear();
  }

  std::string tempRead;    // bytes of an unfinished UTF-8 sequence
  std::string tempstring;  // an unfinished JSON text
  std::string lineTail;    // the unended part of the current line, not yet judged
};

}  // namespace QuorvelConnection
