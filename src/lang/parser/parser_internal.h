// Definitions shared by the parser's source files only: precedence levels, the nesting guard
// and small node builders.
#pragma once

#include <memory>
#include <string>

#include "lang/parser/parser.h"

namespace talu::lang::parser {

inline constexpr int kLevelLowest = 0;
inline constexpr int kLevelOr = 1;
inline constexpr int kLevelAnd = 2;
inline constexpr int kLevelEquals = 3;
inline constexpr int kLevelCompare = 4;
inline constexpr int kLevelSum = 5;
inline constexpr int kLevelProduct = 6;
inline constexpr int kLevelPrefix = 7;
inline constexpr int kLevelAccess = 8;

inline constexpr const char* kTooDeep = "statement nested too deeply";

// Level of a token type in the precedence table (0 when it has no entry).
int PrecedenceLevel(TokenType type);

// Counts one level of nesting for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth, int amount = 1) : depth_(depth), amount_(amount) {
    depth_ += amount_;
  }
  ~DepthGuard() { depth_ -= amount_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool Ok() const { return depth_ <= kMaxNestingDepth; }
  // Counts one more level, released with the guard.
  void Add() {
    ++depth_;
    ++amount_;
  }

 private:
  int& depth_;
  int amount_;
};

template <typename T>
std::unique_ptr<T> MakeNode(const Position& pos) {
  auto node = std::make_unique<T>();
  node->SetPos(pos);
  return node;
}

inline Unexpected<std::string> Fail(std::string message) {
  return Unexpected<std::string>(std::move(message));
}

}  // namespace talu::lang::parser
