// TtyAdapter carries messages over standard input and output as frames: the payload's byte
// length in ASCII decimal, "$", then the payload. Frames are read and dispatched one at a time
// on the thread that calls Start; server messages may be sent from any thread, and `writeMu_`
// keeps each frame whole on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/shell_adapter.h"

namespace talu::shell {

// The largest payload a frame may announce; a larger (or negative) length ends the transport
// like an unreadable one, instead of making the reader allocate whatever it is told.
inline constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;  // 1 GiB

// Reads frames from `in` until its end and hands each payload to `dispatch`, in order.
// Returns 0 at the end of input between frames and 1 after reporting an unreadable length or
// a short payload on standard error.
int ReadFrameStream(std::FILE* in, const std::function<void(const std::string&)>& dispatch);

class TtyAdapter final : public ShellAdapter {
 public:
  TtyAdapter(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}

  void SendToClient(const std::string& text) override;
  // Writes one frame of `text` straight from the caller's memory.
  void SendView(std::string_view text);
  void SetMessageBroker(c2s::MessageBroker* broker) override;
  void Shutdown() override {}
  // Returns the exit status: 0 at the end of input, 1 when a frame could not be read.
  int Start() override;

 private:
  c2s::MessageBroker* mb_ = nullptr;
  std::FILE* in_;
  std::FILE* out_;
  std::mutex writeMu_;    // held for the whole writing of one frame
  bool started_ = false;  // set by Start before the first read; guarded by writeMu_
};

}  // namespace talu::shell
