/*
 * Each console write runs inside watched, which marks its start and end on the progress, so a
 * write that blocks shows as a console stall; results pass back unchanged.
 */
#include "progress/console_watch.h"

namespace quelvaric {
namespace {

template <typename Write>
auto watched(Progress& progress, Write&& write) {
  progress.consoleWriteBegins();
  const auto result = write();
  progress.consoleWriteEnds();
  return result;
}

}  // namespace

WatchedConsole::int_type WatchedConsole::overflow(int_type c) {
  // End of file is acknowledged without touching the console.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return watched(progress_, [&] { return console_->sputc(traits_type::to_char_type(c)); });
}

std::streamsize WatchedConsole::xsputn(const char* text, std::streamsize count) {
  return watched(progress_, [&] { return console_->sputn(text, count); });
}

int WatchedConsole::sync() {
  return watched(progress_, [&] { return console_->pubsync(); });
}

}  // namespace quelvaric
