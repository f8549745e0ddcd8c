import type { ReactElement } from "react";

// Inline line icons on a 16-unit grid, drawn with the current text colour.

export interface IconProps {
  size?: number;
  title?: string;
}

function icon(paths: ReactElement) {
  return function Icon({ size = 16, title }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 16 16"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.3}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden={title ? undefined : true}
        role={title ? "img" : undefined}
      >
        {title ? <title>{title}</title> : null}
        {paths}
      </svg>
    );
  };
}

export const SidebarIcon = icon(
  <>
    <rect x="1.5" y="2.5" width="13" height="11" rx="1.5" />
    <path d="M6 2.5v11" />
  </>,
);
export const SunIcon = icon(
  <>
    <circle cx="8" cy="8" r="3" />
    <path d="M8 1.5v1.5M8 13v1.5M1.5 8H3M13 8h1.5M3.4 3.4l1 1M11.6 11.6l1 1M3.4 12.6l1-1M11.6 4.4l1-1" />
  </>,
);
export const MoonIcon = icon(<path d="M13 9.5A5.5 5.5 0 0 1 6.5 3a5.5 5.5 0 1 0 6.5 6.5Z" />);
export const BellIcon = icon(
  <>
    <path d="M4 11V7a4 4 0 0 1 8 0v4l1 1.5H3L4 11Z" />
    <path d="M6.5 14a1.5 1.5 0 0 0 3 0" />
  </>,
);
export const CloseIcon = icon(<path d="M4 4l8 8M12 4l-8 8" />);
export const ChevronRightIcon = icon(<path d="M6 3.5 10.5 8 6 12.5" />);
export const ChevronDownIcon = icon(<path d="M3.5 6 8 10.5 12.5 6" />);
export const SearchIcon = icon(
  <>
    <circle cx="7" cy="7" r="4.5" />
    <path d="M10.5 10.5 14 14" />
  </>,
);
export const QueryIcon = icon(
  <>
    <path d="M3 2.5h7l3 3v8H3z" />
    <path d="M5.5 8.5 4.5 9.5l1 1M10.5 8.5l1 1-1 1M8.5 8l-1 3.5" />
  </>,
);
export const FileIcon = icon(
  <>
    <path d="M3.5 1.5h6l3 3v10h-9z" />
    <path d="M9.5 1.5v3h3M5.5 8h5M5.5 10.5h5" />
  </>,
);
export const TableIcon = icon(
  <>
    <rect x="1.5" y="2.5" width="13" height="11" rx="1" />
    <path d="M1.5 6h13M1.5 9.5h13M6 6v7.5" />
  </>,
);
export const SettingsIcon = icon(
  <>
    <circle cx="8" cy="8" r="2.2" />
    <path d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4" />
  </>,
);
export const DebugIcon = icon(
  <>
    <rect x="4.5" y="4.5" width="7" height="9" rx="3.5" />
    <path d="M8 7v6M2 8.5h2.5M11.5 8.5H14M2.5 12l2-1M13.5 12l-2-1M6 3l-1-1.5M10 3l1-1.5" />
  </>,
);
export const HelpIcon = icon(
  <>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M6.2 6.2a1.9 1.9 0 1 1 2.6 1.8c-.6.3-.8.7-.8 1.3M8 11.5v.01" />
  </>,
);
export const DocumentIcon = icon(
  <>
    <rect x="2.5" y="1.5" width="11" height="13" rx="1.5" />
    <path d="M5 5h6M5 8h6M5 11h3.5" />
  </>,
);
export const DatabaseIcon = icon(
  <>
    <ellipse cx="8" cy="3.8" rx="5.5" ry="2.3" />
    <path d="M2.5 3.8v8.4c0 1.3 2.5 2.3 5.5 2.3s5.5-1 5.5-2.3V3.8M2.5 8c0 1.3 2.5 2.3 5.5 2.3s5.5-1 5.5-2.3" />
  </>,
);
export const PlusIcon = icon(<path d="M8 3v10M3 8h10" />);
export const HomeIcon = icon(<path d="M2 7.5 8 2.5l6 5M3.5 6.5v7h9v-7" />);
export const PlugIcon = icon(<path d="M6 1.5v3M10 1.5v3M4 4.5h8v3a4 4 0 0 1-8 0zM8 11.5v3" />);
export const BookIcon = icon(
  <path d="M2.5 3a1.5 1.5 0 0 1 1.5-1.5h8.5v11H4a1.5 1.5 0 0 0-1.5 1.5zM2.5 14a1.5 1.5 0 0 1 1.5-1.5h8.5V14.5H4" />,
);
export const ChevronLeftIcon = icon(<path d="M10 3.5 5.5 8 10 12.5" />);
export const ChevronsLeftIcon = icon(<path d="M8 3.5 3.5 8 8 12.5M12.5 3.5 8 8l4.5 4.5" />);
export const ChevronsRightIcon = icon(<path d="M3.5 3.5 8 8l-4.5 4.5M8 3.5l4.5 4.5L8 12.5" />);
export const RefreshIcon = icon(
  <>
    <path d="M13 8a5 5 0 1 1-1.5-3.6" />
    <path d="M12 1.8v2.9H9.1" />
  </>,
);
export const KeyIcon = icon(
  <>
    <circle cx="5" cy="10.5" r="3" />
    <path d="M7.2 8.3 13.5 2M11 4.5l1.8 1.8M9.6 5.9l1.3 1.3" />
  </>,
);
export const ExportIcon = icon(<path d="M8 10V2M5 5l3-3 3 3M3 9.5v4h10v-4" />);
export const FolderIcon = icon(
  <path d="M1.5 4a1 1 0 0 1 1-1h3.5l1.5 1.5h6a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z" />,
);
export const ViewIcon = icon(
  <>
    <path d="M1.5 8s2.4-4.5 6.5-4.5S14.5 8 14.5 8 12.1 12.5 8 12.5 1.5 8 1.5 8z" />
    <circle cx="8" cy="8" r="2" />
  </>,
);
export const HashIcon = icon(<path d="M6 2.5 5 13.5M11 2.5l-1 11M2.5 6h11M2 10h11" />);
export const ListIcon = icon(<path d="M5.5 4h8M5.5 8h8M5.5 12h8M2.5 4h.01M2.5 8h.01M2.5 12h.01" />);
export const SortedSetIcon = icon(
  <path d="M2.5 4h5M2.5 8h8M2.5 12h11M12 2.5v4M10.5 5 12 6.5 13.5 5" />,
);
export const StringIcon = icon(<path d="M3 13 6.5 3h1L11 13M4.4 9.5h5.2M12 9.5h2.5" />);
