// JsonWriter appends JSON text to a caller-owned string.
//
// It is the one writer of the back end's JSON: message records, settings files and the large
// query results all go through it, straight into the output text. Texts are escaped the way
// the clients and files expect: besides the escapes JSON requires, <, > and & are written as
// \u003c, \u003e and \u0026, U+2028 and U+2029 as \u2028 and \u2029, and bytes that are not
// valid UTF-8 as \ufffd. Numbers with a fraction use the shortest text that reads back to the
// same value, in plain notation between 1e-6 and 1e21 and in exponent notation outside.
//
// A writer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talu::json {

// AppendEscaped writes `text` as a JSON string literal, quotes included.
void AppendEscaped(std::string& out, std::string_view text);

// EscapedSize is the number of bytes AppendEscaped writes for `text`, quotes included; it lets
// a writer of a large document allocate the output once.
size_t EscapedSize(std::string_view text);

// AppendDouble writes a finite number in the form described above; NaN and infinities are
// written as null because JSON has no form for them.
void AppendDouble(std::string& out, double value);

class Writer {
 public:
  // indent < 0 writes compact JSON; otherwise every member and element goes on its own line,
  // indented by `indent` spaces per level, and keys are followed by ": ".
  explicit Writer(std::string& out, int indent = -1) : out_(out), indent_(indent) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  void Key(std::string_view key);
  void String(std::string_view value) {
    BeforeValue();
    AppendEscaped(out_, value);
  }
  void Int(int64_t value);
  void Uint(uint64_t value);
  void Double(double value) {
    BeforeValue();
    AppendDouble(out_, value);
  }
  void Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
  }
  void Null() {
    BeforeValue();
    out_ += "null";
  }
  // Raw writes an already encoded JSON value.
  void Raw(std::string_view json) {
    BeforeValue();
    out_ += json;
  }

  std::string& Out() { return out_; }

 private:
  void Open(char c);
  void Close(char c);
  void BeforeValue();
  void NewLine(size_t depth);

  std::string& out_;
  int indent_;
  // One entry per open object or array: whether it has members yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

}  // namespace talu::json
