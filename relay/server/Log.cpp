/*
 * Builds a log line in memory and sends it to standard error when the LogLine is destroyed. The
 * constructor starts it with the UTC time and the event, and Add appends a pair and returns the
 * line for chaining.
 */
#include "Log.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

namespace relay {
namespace {

std::string UtcTimestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[40];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text + n, sizeof text - n, ".%03lldZ", static_cast<long long>(millis));
  return text;
}

bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (char c : value) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed and pass for control characters.
    if (c == ' ' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

LogLine::LogLine(std::string_view event) {
  line_ = "ts=" + UtcTimestamp();
  Add("event", event);
}

LogLine& LogLine::Add(std::string_view key, std::string_view value) {
  line_ += ' ';
  line_ += key;
  line_ += '=';
  if (!NeedsQuotes(value)) {
    line_ += value;
    return *this;
  }
  line_ += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') {
      line_ += '\\';
      line_ += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // A line break becomes '?' too, so no value can split the entry in two.
      line_ += '?';
    } else {
      line_ += c;
    }
  }
  line_ += '"';
  return *this;
}

LogLine& LogLine::Add(std::string_view key, long long value) { return Add(key, std::to_string(value)); }

LogLine::~LogLine() {
  line_ += '\n';
  const char* data = line_.data();
  std::size_t left = line_.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    // After a short write the loop sends the remainder; on an error the remainder is dropped.
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace relay
