// The ALTER TABLE text shown as a preview of a schema change: the columns of the current
// schema whose id the edited schema no longer has are dropped, the edited schema's columns
// with ids the current one lacks are added. Columns are matched by id alone, so a renamed
// column yields nothing. The text is only shown, never executed.
//
// Stateless function; safe from any thread.
#pragma once

#include <string>

#include "adapters/sql_quote.h"
#include "core/records.h"

namespace talu {

// "ALTER TABLE "t"\n", one clause per dropped column then per added column ("DROP COLUMN
// "a"", "ADD COLUMN "b""), each followed by ",\n" except the last ("\n"), then ";".
std::string genericGetSchemaChangeSQLPreview(
    const std::string& table, const TableSchema& current, const TableSchema& edited,
    sql_quote::TableNames names = sql_quote::TableNames::kPlain);

}  // namespace talu
