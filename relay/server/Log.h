#pragma once

#include <string>
#include <string_view>

namespace relay {

// One line of key=value pairs on standard error, written with a single write so lines from several threads never
// interleave. Values with spaces or quotes are quoted. Callers never pass a message's content or a session token.
class LogLine {
 public:
  explicit LogLine(std::string_view event);
  LogLine& Add(std::string_view key, std::string_view value);
  LogLine& Add(std::string_view key, long long value);
  ~LogLine();

  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

 private:
  std::string line_;
};

}  // namespace relay
