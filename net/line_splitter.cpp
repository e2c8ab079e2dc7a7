#include "net/line_splitter.h"

#include "base/json_nesting.h"

namespace QuorvelConnection {

bool LineSplitter::Feed(std::string_view bytes, std::vector<std::string>& out) {
  bool ok = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    tempRead.append(bytes.substr(start, i - start));
    if (!tempRead.empty()) out.push_back(std::move(tempRead));
    tempRead.clear();
    start = i + 1;
  }
  tempRead.append(bytes.substr(start));
  if (tempRead.size() > MaxLine) {
    tempRead.clear();
    ok = false;
  }
  return ok;
}

namespace detail_line_splitter {
// Length of the prefix of `s` that ends on a UTF-8 sequence boundary.
std::size_t CompleteUtf8Prefix(const std::string& s) {
  std::size_t n = s.size();
  std::size_t back = 0;
  while (back < 4 && back < n && (static_cast<unsigned char>(s[n - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == n) return n;
  auto lead = static_cast<unsigned char>(s[n - 1 - back]);
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return need > back + 1 ? n - 1 - back : n;
}
}  // namespace detail_line_splitter

int JsonPieceSplitter::Feed(std::string_view bytes, std::vector<nlohmann::ordered_json>& out) {
  // The unended part of the current line from earlier reads comes first, so that a piece is
  // always judged from the start of its line whatever the read boundaries were.
  const std::size_t scanFrom = lineTail.size();
  std::string data = std::move(lineTail);
  lineTail.clear();
  data += tempRead;
  tempRead.clear();
  data.append(bytes);
  std::size_t whole = detail_line_splitter::CompleteUtf8Prefix(data);
  tempRead = data.substr(whole);
  data.resize(whole);

  int errors = 0;
  std::size_t start = 0;
  auto whole_message = [](std::string_view text) {
    return text.size() > 3 && text.front() == '{' && text.back() == '}';
  };
  // Parses a complete message into `out`; false (and one error) when it does not parse.
  auto take = [&](std::string_view text) {
    if (base::JsonNestedTooDeep(text)) {
      ++errors;
      return false;
    }
    try {
      out.push_back(nlohmann::ordered_json::parse(text));
      return true;
    } catch (const nlohmann::ordered_json::exception&) {
      ++errors;
      return false;
    }
  };
  auto piece_done = [&](std::string_view piece) {
    if (piece.empty()) return;
    // A piece that is a whole message stands on its own: an unfinished text left before it
    // (a line that broke off) is given up rather than glued to it.
    if (whole_message(piece)) {
      tempstring.clear();
      take(piece);
      return;
    }
    if (tempstring.empty() && piece.front() != '{') return;
    std::string text = tempstring + std::string(piece);
    if (whole_message(text)) {
      tempstring.clear();
      take(text);
      return;
    }
    tempstring = std::move(text);
    if (tempstring.size() > MaxPending) {
      tempstring.clear();
      ++errors;
    }
  };
  for (std::size_t i = scanFrom; i < data.size(); ++i) {
    if (data[i] == '\n' || data[i] == '\r') {
      piece_done(std::string_view(data).substr(start, i - start));
      start = i + 1;
    }
  }
  // The text after the last line end: a whole message is taken at once (peers need not end
  // their last line); anything else, even a "}" that sits inside a text, waits for more.
  const std::string_view tail = std::string_view(data).substr(start);
  if (!tail.empty()) {
    auto parse_quiet = [&](std::string_view text) {
      if (!whole_message(text) || base::JsonNestedTooDeep(text))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
      return nlohmann::ordered_json::parse(text, nullptr, false);
    };
    auto message = parse_quiet(tail);
    if (message.is_discarded() && !tempstring.empty()) message = parse_quiet(tempstring + std::string(tail));
    const bool tooDeep = base::JsonNestedTooDeep(tempstring + std::string(tail));
    if (!message.is_discarded()) {
      tempstring.clear();
      out.push_back(std::move(message));
    } else if (tooDeep || tempstring.size() + tail.size() > MaxPending) {
      tempstring.clear();
      ++errors;
    } else {
      lineTail = std::string(tail);
    }
  }
  return errors;
}

}  // namespace QuorvelConnection
