// Records of the schema designer document: table items with their fields, and rectangles.

export interface FieldItem {
  id: string;
  name: string;
  type: string;
  size: string;
  defaultValue: string;
  autoIncrement: boolean;
  fk: boolean;
  notNull: boolean;
  pk: boolean;
  unique: boolean;
  fkField: string;
  fkTable: string;
  sortOrder: number;
}

export interface TableItem {
  id: string;
  name: string;
  comment: string;
  x: number;
  y: number;
  color: string;
  zIndex: number;
  selected: boolean;
  itemType: "table";
  fields: FieldItem[];
}

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}
