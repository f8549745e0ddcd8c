// Throughput of the SQL language tools: tokenizing, parsing, statement boundaries and
// formatting of a generated 10 MB script of mixed statements. Prints the median MB/s of
// several runs of each, measured in CPU time of the running thread, and its ratio to the
// baseline (a plain byte scan of the same text).
//
// Usage: lang_bench [runs]   (default 5)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "lang/parser/parser.h"
#include "lang/tokenizer/tokenizer.h"

namespace {

constexpr std::size_t kScriptBytes = 10 * 1024 * 1024;

// A small deterministic generator, so that every run measures the same text.
class Random {
 public:
  // A 64-bit linear congruential step from the fixed seed below. Returning bits 33 to 63 drops the
  // low bits, which cycle with short periods.
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // n must be positive. The remainder gives 0 to n - 1, e.g. Below(2) picks one of two branches.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  // e.g. Name("t.c") gives "t.c0" to "t.c49", so identifiers repeat across the script.
  std::string Name(const char* prefix) { return prefix + std::to_string(Below(50)); }

 private:
  // Each Random starts from this seed, so each call to Script yields the same text in every run.
  std::uint64_t state_ = 0x5EED;
};

// Half of the conditions get a LIKE / IS NOT NULL group (Below(2) nonzero) and a third get an
// arithmetic comparison (Below(3) == 0), so the length and nesting vary.
std::string Condition(Random& r) {
  std::string c = r.Name("t.c") + " = " + std::to_string(r.Below(1000));
  if (r.Below(2)) c += " AND (" + r.Name("c") + " LIKE 'x%' OR " + r.Name("c") + " IS NOT NULL)";
  if (r.Below(3) == 0) c += " AND " + r.Name("c") + " >= (" + r.Name("c") + " + 2) * 3";
  return c;
}

std::string Select(Random& r) {
  std::string s =
      "SELECT " + r.Name("t.c") + ", COUNT(*), " + r.Name("f") + "(" + r.Name("c") + ", 'it''s')";
  s += "\nFROM " + r.Name("orders") + " t";
  if (r.Below(2)) s += " LEFT OUTER JOIN " + r.Name("items") + " i ON i.id = t.id";
  s += "\nWHERE " + Condition(r);
  if (r.Below(2)) s += " GROUP BY " + r.Name("t.c") + " HAVING COUNT(*) > 1";
  s += " ORDER BY " + r.Name("c") + " DESC LIMIT 10";
  return s;
}

// One statement that the formatter lays out.
std::string FormattableStatement(Random& r) {
  // Cases 0 and 1 both give a plain SELECT, so it is drawn 2 times in 9; value 8 falls to default.
  switch (r.Below(9)) {
    case 0:
    case 1: return Select(r);
    case 2: return Select(r) + " UNION ALL " + Select(r);
    case 3:
      return "WITH c AS (" + Select(r) + ") SELECT a, b + 1 FROM c WHERE b IN (SELECT x FROM y)";
    case 4:
      return "CREATE TABLE IF NOT EXISTS " + r.Name("t") +
             " (id INTEGER PRIMARY KEY, name VARCHAR(50) NOT NULL DEFAULT 'x', "
             "price DECIMAL(10, 2), note TEXT UNIQUE)";
    case 5: return "IF " + Condition(r) + " THEN " + Select(r) + " ELSE CALL p(1, 'a') END IF";
    case 6: return "-- refresh\nDROP TABLE IF EXISTS " + r.Name("s.t") + " CASCADE";
    case 7: return "BEGIN TRANSACTION ISOLATION LEVEL READ COMMITTED";
    default: return "EXPLAIN ANALYZE " + Select(r);
  }
}

std::string MixedStatement(Random& r) {
  // Values 0 to 2 give INSERT, UPDATE or DELETE, and 3 to 5 fall to FormattableStatement, so about
  // half the mixed script is formattable statements.
  switch (r.Below(6)) {
    case 0:
      return "INSERT INTO " + r.Name("t") + " (a, b, c) VALUES (1, 'x', NULL), (2, 'y''z', " +
             std::to_string(r.Below(100)) + ")";
    case 1: return "UPDATE " + r.Name("t") + " SET a = 1, b = b + 1 WHERE " + Condition(r);
    case 2: return "DELETE FROM " + r.Name("t") + " WHERE " + Condition(r);
    default: return FormattableStatement(r);
  }
}

// Appends statements, each ended by ";\n", until the text reaches kScriptBytes, so the script ends
// just past 10 MiB on a whole statement. The 4096 bytes of slack let that last append fit without
// reallocating.
std::string Script(const std::function<std::string(Random&)>& statement) {
  Random r;
  std::string script;
  script.reserve(kScriptBytes + 4096);
  while (script.size() < kScriptBytes) script += statement(r) + ";\n";
  return script;
}

// CPU time of this thread: the machine is shared, and wall time would measure the others.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Needs runs >= 1, which main guarantees. Sorting and taking index size/2 gives the middle of an
// odd count, e.g. index 2 of 5, and the upper middle of an even count.
double MedianSeconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = ThreadSeconds();
    work();
    times.push_back(ThreadSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Every measurement adds its result here. A volatile store can't be removed, so the compiler can't
// drop the measured work as unused.
volatile std::size_t g_sink = 0;

void Report(const char* name, std::size_t bytes, double seconds, double baseline) {
  // Bytes are divided by 2^20 for the printed MB/s. The last column is baseline/seconds: a 5 ms
  // byte scan against a 100 ms tokenize prints 0.050x.
  const double mbps = static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
  std::printf("%-34s %9.1f MB/s  %8.1f ms CPU  %6.3fx baseline\n", name, mbps, seconds * 1000,
              baseline / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // std::max keeps runs at least 1, so MedianSeconds never indexes an empty vector.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string mixed = Script(MixedStatement);
  const std::string formattable = Script(FormattableStatement);
  std::printf("mixed script %.1f MB, formattable script %.1f MB, median of %d runs\n",
              mixed.size() / 1048576.0, formattable.size() / 1048576.0, runs);

  // Counting semicolons touches every byte once, the floor the other measurements are set against.
  const double baseline = MedianSeconds(runs, [&] {
    g_sink = g_sink + static_cast<std::size_t>(std::count(mixed.begin(), mixed.end(), ';'));
  });
  Report("baseline: byte scan", mixed.size(), baseline, baseline);

  Report("tokenize", mixed.size(),
         MedianSeconds(runs,
                       [&] {
                         // A new tokenizer per run, so each run tokenizes the whole script from
                         // its start.
                         talu::lang::tokenizer::Tokenizer tok(mixed, nullptr);
                         std::size_t n = 0;
                         while (tok.NextToken().Type != talu::lang::tokenizer::TokenType::EOF_) ++n;
                         g_sink = g_sink + n;
                       }),
         baseline);

  Report("parse (statement by statement)", mixed.size(),
         MedianSeconds(runs,
                       [&] {
                         talu::lang::parser::Parser p(mixed);
                         std::size_t n = 0;
                         // Parses one statement at a time, then skips the semicolons after it, so
                         // each ParseStatement starts at a statement. A failed parse aborts, so a
                         // run that stops early is never timed.
                         while (p.CurToken().Type != talu::lang::tokenizer::TokenType::EOF_) {
                           if (!p.ParseStatement()) std::abort();
                           while (p.CurToken().Type == talu::lang::tokenizer::TokenType::SEMICOLON)
                             p.NextToken();
                           ++n;
                         }
                         g_sink = g_sink + n;
                       }),
         baseline);

  Report("statement boundaries", mixed.size(),
         MedianSeconds(runs,
                       [&] {
                         // A failed result aborts. Its size, the number of statements found, goes
                         // to the sink.
                         auto b = talu::lang::ParseStatementBoundaries(mixed);
                         if (!b) std::abort();
                         g_sink = g_sink + b->size();
                       }),
         baseline);

  // The formatter gets the script without INSERT, UPDATE and DELETE, and its MB/s is computed from
  // that script's own size.
  Report("format (formattable script)", formattable.size(),
         MedianSeconds(runs,
                       [&] {
                         auto f = talu::lang::FormatSQL(formattable);
                         if (!f) {
                           std::fprintf(stderr, "format failed: %s\n", f.error().c_str());
                           std::abort();
                         }
                         g_sink = g_sink + f->size();
                       }),
         baseline);
  return 0;
}
