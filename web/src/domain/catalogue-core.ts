// What the core declares of each tool, from the list its build writes from the core's tool table:
// its id, title, whether its jobs wait for the helper programs, the activity kind they are
// recorded under and the files its input step takes. The page's tools bring everything else.

export interface CoreToolFacts {
  readonly id: string;
  readonly title: string;
  readonly needsHelpers: boolean;
  // None for a tool whose jobs the core records as "Unknown".
  readonly activityKind?: string;
  // The input step's file dialog extensions, in the dialog's order; none for a tool that takes
  // no files.
  readonly fileExtensions?: readonly string[];
}

export const coreTools: readonly CoreToolFacts[] = __CORVANTHEL_CORE_TOOLS__.map((tool) => ({
  id: tool.id,
  title: tool.title,
  needsHelpers: tool.needs_helpers,
  ...(tool.activity_kind === "Unknown" ? {} : { activityKind: tool.activity_kind }),
  ...(tool.input_extensions.length > 0 ? { fileExtensions: tool.input_extensions } : {}),
}));

// The facts of a tool the core has; a page tool the core lacks is a fault of the build.
export function coreToolFacts(id: string): CoreToolFacts {
  const facts = coreTools.find((tool) => tool.id === id);
  if (!facts) {
    throw new Error(`The core's tool list has no tool "${id}".`);
  }
  return facts;
}
