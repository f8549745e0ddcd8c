import { DocumentType } from "../entities/document_types";
import { EditConnectionView, NewConnectionView } from "./ConnectionForms";
import { GenericView } from "./GenericView";
import { registerDocumentView } from "./DocumentView";
import { QueryView } from "./QueryView";
import { TableDataView } from "./TableDataView";
import { TextFileView } from "./TextFileView";
import { WelcomeView } from "./WelcomeView";

// The views of the document kinds that are built; a kind without one shows a placeholder.

/** Registers every built view; the returned function removes them again. */
export function registerDocumentViews(): () => void {
  const removers = [
    registerDocumentView(DocumentType.Welcome, WelcomeView),
    registerDocumentView(DocumentType.TextFile, TextFileView),
    registerDocumentView(DocumentType.NewConnection, NewConnectionView),
    registerDocumentView(DocumentType.EditConnection, EditConnectionView),
    registerDocumentView(DocumentType.TableData, TableDataView),
    registerDocumentView(DocumentType.Query, QueryView),
    registerDocumentView(DocumentType.Generic, GenericView),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
