import { DocumentType, GenericDocType } from "../entities/document_types";
import { registerViewLoader } from "../services/view_preload";
import { EditConnectionView, NewConnectionView } from "./ConnectionForms";
import { registerDocumentView, registerGenericView } from "./DocumentView";
import { ExtensionView } from "./ExtensionView";
import { DatabaseInfoView } from "./DatabaseInfoView";
import { ExportView } from "./ExportView";
import { FeedbackView } from "./FeedbackView";
import { HelpView } from "./HelpView";
import { QueryPlanView } from "./QueryPlanView";
import { loadSqlEditor, QueryView } from "./QueryView";
import { TableSchemaView } from "./TableSchemaView";
import { SettingsView } from "./SettingsView";
import { SchemaDesignerView } from "./SchemaDesignerView";
import { HexViewer } from "./redis/HexViewer";
import { RedisObjectView } from "./redis/RedisObjectView";
import { TableDataView } from "./TableDataView";
import { TerminalDocumentView } from "./TerminalDocumentView";
import { loadTextEditor, TextFileView } from "./TextFileView";
import { WelcomeView } from "./WelcomeView";

// The views of the document kinds that are built; a kind without one shows a placeholder. The
// editors and the terminal load their code on first use (the start loads less); a restored
// layout asks for the editors' early.

/** Registers every built view; the returned function removes them again. */
export function registerDocumentViews(): () => void {
  const removers = [
    registerDocumentView(DocumentType.Welcome, WelcomeView),
    registerDocumentView(DocumentType.Settings, SettingsView),
    registerDocumentView(DocumentType.DatabaseInfo, DatabaseInfoView),
    registerDocumentView(DocumentType.Export, ExportView),
    registerDocumentView(DocumentType.TableSchema, TableSchemaView),
    registerDocumentView(DocumentType.Help, HelpView),
    registerDocumentView(DocumentType.TextFile, TextFileView),
    registerDocumentView(DocumentType.NewConnection, NewConnectionView),
    registerDocumentView(DocumentType.EditConnection, EditConnectionView),
    registerDocumentView(DocumentType.TableData, TableDataView),
    registerDocumentView(DocumentType.Query, QueryView),
    registerDocumentView(DocumentType.QueryPlan, QueryPlanView),
    registerDocumentView(DocumentType.SchemaDesigner, SchemaDesignerView),
    registerDocumentView(DocumentType.RedisObject, RedisObjectView),
    registerDocumentView(DocumentType.ExtensionView, ExtensionView),
    registerGenericView(GenericDocType.Feedback, FeedbackView),
    registerGenericView(GenericDocType.HexViewer, HexViewer),
    registerGenericView(GenericDocType.Terminal, TerminalDocumentView),
    registerViewLoader(DocumentType.Query, loadSqlEditor),
    registerViewLoader(DocumentType.TextFile, loadTextEditor),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
