/*
 * Builds the preview text of an ALTER TABLE from two schemas by comparing column ids. Drops come
 * first, in the current schema's order, followed by adds in the edited schema's order. Only column
 * names are written, quoted through sql_quote, so column types never appear.
 */
#include "adapters/schema_change_sql.h"

#include <unordered_set>
#include <vector>

#include "adapters/sql_quote.h"

namespace talu {

namespace {

const std::vector<ColumnInfo>& columnsOf(const TableSchema& schema) {
  // A schema whose Columns was never set counts as having none, and the static keeps the returned
  // reference valid.
  static const std::vector<ColumnInfo> kNone;
  return schema.Columns ? *schema.Columns : kNone;
}

// The columns of `from` whose id occurs in no column of `other`, in `from`'s order.
std::vector<const ColumnInfo*> missingIn(const TableSchema& from, const TableSchema& other) {
  std::unordered_set<std::string> ids;
  for (const auto& c : columnsOf(other)) ids.insert(c.Id);
  std::vector<const ColumnInfo*> out;
  for (const auto& c : columnsOf(from)) {
    if (!ids.contains(c.Id)) out.push_back(&c);
  }
  return out;
}

}  // namespace

std::string genericGetSchemaChangeSQLPreview(const std::string& table, const TableSchema& current,
                                             const TableSchema& edited,
                                             sql_quote::TableNames names) {
  std::string out = "ALTER TABLE ";
  sql_quote::AppendTableName(out, table, names);
  out += '\n';
  std::vector<std::pair<std::string_view, const ColumnInfo*>> clauses;
  for (const auto* c : missingIn(current, edited)) clauses.emplace_back("DROP COLUMN ", c);
  for (const auto* c : missingIn(edited, current)) clauses.emplace_back("ADD COLUMN ", c);
  for (size_t i = 0; i < clauses.size(); ++i) {
    out += clauses[i].first;
    sql_quote::AppendIdentifier(out, clauses[i].second->Name);
    // One drop and one add give "DROP COLUMN "a",\nADD COLUMN "b"\n"; with no clauses, only the
    // header line and ";" remain.
    out += i + 1 < clauses.size() ? ",\n" : "\n";
  }
  out += ';';
  return out;
}

}  // namespace talu
