// Arbitrary text decoded as a record of the protocol or the stores (the first byte picks which),
// leniently and strictly: decoding must never crash, and what is decoded must survive its own
// encoding (encode, decode again, encode: the same text).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "c2s/messages.h"
#include "core/json_codec.h"
#include "core/log_quiet.h"

namespace {

using namespace talu;
using namespace talu::c2s;

// A text that does not decode as T is skipped, so only crashes and unstable encodings stop the
// fuzzer. Each abort leaves the offending encoding on stderr, and the fuzzer then keeps the input
// that caused it.
template <class T>
void RoundTrip(std::string_view text) {
  // Runs both modes because lenient decoding may accept text that strict decoding rejects;
  // whatever either mode accepts must still round-trip.
  for (auto strictness : {json::Strictness::kLenient, json::Strictness::kStrict}) {
    auto first = json::Decode<T>(text, strictness);
    if (!first) continue;
    std::string once = json::Encode(*first);
    // The second decode is always strict: the program's own encoding must meet the strict rules
    // even when the input only met the lenient ones.
    auto second = json::Decode<T>(once, json::Strictness::kStrict);
    if (!second) {
      std::fprintf(stderr, "own encoding does not decode: %s\n%s\n", once.c_str(),
                   second.error().Message().c_str());
      std::abort();
    }
    std::string twice = json::Encode(*second);
    // Compares the two encodings as text, not the decoded values, so a field whose value shifts
    // between encode and decode shows up here.
    if (twice != once) {
      std::fprintf(stderr, "encoding changed in a round trip:\n%s\n%s\n", once.c_str(),
                   twice.c_str());
      std::abort();
    }
  }
}

using Check = void (*)(std::string_view);

// One RoundTrip instantiation per listed type, in list order, so an index into the array selects
// the type to check.
template <class... T>
constexpr std::array<Check, sizeof...(T)> kChecks = {&RoundTrip<T>...};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer runs once per process, so log output is silenced before the first input
  // and never again; the comma expression only yields a value to store.
  static const bool quiet = (log::Quiet(), true);
  (void)quiet;
  // Empty input has no selector byte, so it returns before data[0] is read.
  if (size == 0) return 0;
  // The first byte selects the type and is left out of the decoded text; a one-byte input still
  // runs its check, on empty text.
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static constexpr auto& kAll = kChecks<
      // shared records and the stores' records
      SSHTunnelInfo, Connection, ResourceGroup, UserConfig, SystemConfig, WorkspaceConfig,
      TableColumnType, QueryResultRow, QueryResultItem, QueryResult, TableDataSortInfo,
      TableDataRow, TableData, UpdateRowInfo, ColumnInfo, TableSchema, talu::Field, Table, View,
      DbKey, DbKeyGroup, Database, ServerInfo, ObjectResult, SessionInfo, WorkspaceAction,
      WorkspaceInfo, FileInfo, Extension, lang::Position, lang::StatementBoundary, HistoryItem,
      ExportInfo, ExportResult,
      // client requests
      ClientEnvelope, CSSaveUserConfigMsg, CSSaveConnectionMsg, CSConnectionIdMsg,
      CSSaveResourceGroupsMsg, CSTestConnectionMsg, CSSessionIdMsg, CSRunQueryMsg, CSCancelQueryMsg,
      CSToggleHistoryItemStarMsg, CSSearchSQLHistoryMsg, CSHistoryItemMsg, CSGetTableDataMsg,
      CSTableNameMsg, CSGetObjectMsg, CSGetSchemaChangeSQLPreviewMsg, CSSaveTableChangesMsg,
      CSAddNewRecordsToTableMsg, CSExportTableDataMsg, CSSqlMsg, CSOpenStaticFileMsg,
      CSSaveStaticFileMsg, CSFilePathMsg, CSGetFilesInFolder, CSModifyWorkspaceConfig,
      CSShellExecute, CSSendFeedbackMsg, CSTerminalCtl, CSTerminalMessage, CSExtensionIdMsg,
      CSSetExtensionConfigurationMsg, CSExtensionMessage,
      // server replies and pushes
      ServerEnvelope, SCHandShakeResponseMsg, SCUserConfigResultMsg, SCGetConnectionsResultMsg,
      SCSaveConnectionResponse, SCTestConnectionResult, SCOpenConnectionResultMsg, SCSessionListMsg,
      SCServerInfoMsg, SCQueryIdMsg, SCQueryResultMsg, SCSQLHistoryUpdatedMsg,
      SCGetSQLHistoryResultMsg, SCSearchSQLHistoryResultMsg, SCHistoryItemTextMsg,
      SCGetHistoryItemStarStatusResult, SCTableDataMsg, SCTableSchemaMsg, SCObjectResultMsg,
      SCQueryTextMsg, SCTextResultMsg, SCSaveTableChangesResult, SCServerKeysResult,
      SCOpenStaticFileResult, SCStaticFileInfo, SCFolderInfo, SCFileDroppedMsg,
      SCShellExecuteResponse, SCTerminalDataMessage, SCGetExtensionListResponseMsg,
      SCExtensionMessage, SCWorkspaceAction, SCQueryBoundariesMsg, SCExportResultMsg>;
  // The remainder keeps any byte in range: byte 0 picks SSHTunnelInfo, byte 1 picks Connection,
  // and bytes past the end of the list wrap around to the start.
  kAll[data[0] % kAll.size()](text);
  return 0;
}
