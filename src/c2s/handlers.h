// Message handlers, one per client message type, grouped by area. Each is a few lines that
// read the request, call the workspace and send the reply; the one table that maps types to
// handlers is in handlers.cpp.
#pragma once

#include "c2s/message_broker.h"

namespace talu::c2s::handlers {

// settings and handshake
void HandShake(MessageBroker& b, const Request& r);
void GetUserConfig(MessageBroker& b, const Request& r);
void SaveUserConfig(MessageBroker& b, const Request& r);

// saved connections and sessions
void GetConnections(MessageBroker& b, const Request& r);
void SaveConnection(MessageBroker& b, const Request& r);
void DeleteConnection(MessageBroker& b, const Request& r);
void SaveResourceGroups(MessageBroker& b, const Request& r);
void TestConnection(MessageBroker& b, const Request& r);
void OpenConnection(MessageBroker& b, const Request& r);
void CloseSession(MessageBroker& b, const Request& r);
void GetSessions(MessageBroker& b, const Request& r);
void GetServerInfo(MessageBroker& b, const Request& r);

// queries and history
void RunQuery(MessageBroker& b, const Request& r);
void CancelQuery(MessageBroker& b, const Request& r);
void GetSQLHistoryOfConnection(MessageBroker& b, const Request& r);
void ToggleHistoryItemStar(MessageBroker& b, const Request& r);
void SearchSQLHistory(MessageBroker& b, const Request& r);
void GetHistoryItemText(MessageBroker& b, const Request& r);

// table pages, objects, schemas, row edits, exports, key scans
void GetTableData(MessageBroker& b, const Request& r);
void GetTableSchema(MessageBroker& b, const Request& r);
void GetObject(MessageBroker& b, const Request& r);
void GetSchemaChangeSQLPreview(MessageBroker& b, const Request& r);
void SaveTableChanges(MessageBroker& b, const Request& r);
void AddNewRecordsToTable(MessageBroker& b, const Request& r);
void ExportTableData(MessageBroker& b, const Request& r);
void RescanSessionKeys(MessageBroker& b, const Request& r);

// local files, shell commands, sample database, feedback
void OpenStaticFile(MessageBroker& b, const Request& r);
void SaveStaticFile(MessageBroker& b, const Request& r);
void GetStaticFileInfo(MessageBroker& b, const Request& r);
void GetFilesInFolder(MessageBroker& b, const Request& r);
void ModifyWorkspaceConfig(MessageBroker& b, const Request& r);
void SaveSessionSnapshot(MessageBroker& b, const Request& r);
void GetSessionSnapshot(MessageBroker& b, const Request& r);
void ShellExecute(MessageBroker& b, const Request& r);
void OpenDataDirectory(MessageBroker& b, const Request& r);
void SetupSampleDatabase(MessageBroker& b, const Request& r);
void SendFeedback(MessageBroker& b, const Request& r);

// self-update
void SelfUpdate(MessageBroker& b, const Request& r);

// terminals
void TerminalCtl(MessageBroker& b, const Request& r);
void TerminalMessage(MessageBroker& b, const Request& r);

// extensions
void GetExtensionList(MessageBroker& b, const Request& r);
void ToggleExtension(MessageBroker& b, const Request& r);
void SetExtensionConfiguration(MessageBroker& b, const Request& r);
void GetExtensionScript(MessageBroker& b, const Request& r);
void RunExtensionScript(MessageBroker& b, const Request& r);
void ExtensionMessage(MessageBroker& b, const Request& r);

// SQL language tools
void FormatSQL(MessageBroker& b, const Request& r);
void GetQueryBoundaries(MessageBroker& b, const Request& r);

}  // namespace talu::c2s::handlers
