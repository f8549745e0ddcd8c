/*
 * Carries messages over standard input and output as length-prefixed frames. ReadFrameStream reads
 * each "<decimal length>$" header, checks it with ParseLength and hands the payload to a callback;
 * TtyAdapter::Start uses it to feed the broker. Outgoing frames go through SendView, which holds
 * `writeMu_` for the whole frame and drops messages until Start has set `started_`. Read and write
 * failures are reported on standard error with Complain.
 */
#include "shell/tty_adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "c2s/message_broker.h"
#include "core/log_quiet.h"

namespace talu::shell {
namespace {

// Writes to standard error with the date-and-time prefix of the standard error log.
void Complain(const std::string& text) {
  if (log::IsQuiet()) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The reentrant form is used because Complain can run on any sending thread at the same moment.
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  std::fflush(stderr);
}

// Parses the length text read before a "$": optional spaces, an optional sign, digits.
bool ParseLength(const std::string& text, int64_t& out, std::string& error) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // "-0" parses as 0 and is accepted; any other negative number is rejected by the range check
  // below.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) {
    error = "expected integer";
    return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') {
      error = "expected integer";
      return false;
    }
    // Checked before multiplying: v stays at most 107374183 here, so v*10+9 is at most 1073741839,
    // far below int64 overflow, and the check below rejects anything above 2^30.
    if (v > (kMaxFrameBytes + 9) / 10) {
      error = "value out of range";
      return false;
    }
    v = v * 10 + (c - '0');
  }
  out = negative ? -v : v;
  if (out < 0 || out > kMaxFrameBytes) {
    error = fmt::format("length {} outside 0..{}", out, kMaxFrameBytes);
    return false;
  }
  return true;
}

}  // namespace

void TtyAdapter::SendToClient(const std::string& text) {
  SendView(text);
}

void TtyAdapter::SendView(std::string_view text) {
  std::lock_guard lk(writeMu_);
  // Messages sent before Start are silently discarded, not buffered.
  if (!started_) return;  // nowhere to deliver before Start
  std::string header = fmt::format("{}$", text.size());
  bool ok = std::fwrite(header.data(), 1, header.size(), out_) == header.size() &&
            std::fwrite(text.data(), 1, text.size(), out_) == text.size() && std::fflush(out_) == 0;
  if (!ok) {
    Complain(fmt::format("write /dev/stdout: {}", std::strerror(errno)));
    // A broken standard output ends the process at once, without running destructors or atexit
    // handlers.
    std::_Exit(1);
  }
}

void TtyAdapter::SetMessageBroker(c2s::MessageBroker* broker) {
  mb_ = broker;
  // Both callbacks capture `this`, so the adapter must outlive the broker's use of them.
  broker->SetBroadcastCallback([this](const std::string& text) { SendToClient(text); });
  broker->SetBroadcastViewCallback([this](std::string_view text) { SendView(text); });
}

int ReadFrameStream(std::FILE* in, const std::function<void(const std::string&)>& dispatch) {
  std::string lengthText;
  std::string payload;
  for (;;) {
    lengthText.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '$') lengthText.push_back(static_cast<char>(c));
    if (c == EOF) return 0;  // end of input between frames: bytes since the last frame dropped
    int64_t length = 0;
    std::string error;
    if (!ParseLength(lengthText, length, error)) {
      Complain("cannot read length int: " + error);
      return 1;
    }
    // The payload grows with the bytes that actually arrive, so an announced length costs no
    // memory before its data is there.
    payload.clear();
    size_t want = static_cast<size_t>(length);
    while (payload.size() < want) {
      // Reads at most 1 MiB at a time: a 1 GiB announcement followed by 10 bytes grows the buffer
      // by 1 MiB, reads 10 and shrinks it back to 10.
      size_t chunk = std::min<size_t>(want - payload.size(), size_t{1} << 20);
      size_t at = payload.size();
      payload.resize(at + chunk);
      size_t got = std::fread(payload.data() + at, 1, chunk, in);
      payload.resize(at + got);
      // A short read means end of input or an error; the size check below reports it.
      if (got < chunk) break;
    }
    if (payload.size() != want) {
      Complain(payload.empty() ? "readfullEOF" : "readfullunexpected EOF");
      return 1;
    }
    dispatch(payload);
  }
}

int TtyAdapter::Start() {
  {
    std::lock_guard lk(writeMu_);
    // Set under the write lock so that senders on other threads see it before the first frame is
    // read.
    started_ = true;
  }
  return ReadFrameStream(in_, [this](const std::string& payload) {
    if (mb_) mb_->DispatchMsg(payload);
  });
}

}  // namespace talu::shell
