// The root's two regions, the sidebar's navigation and the panel, with the markup each shows: a
// render morphs only the region whose markup changed. A region's nodes changed from elsewhere (a
// patch, a drag mark, a tooltip) or given input by the user no longer show their markup, so that
// region is morphed at the next render whatever its markup.
import { byFocusKey, morphRoot, type NodeKey } from "./root-morph";

interface Region {
  readonly element: HTMLElement;
  readonly keyOf?: NodeKey;
  // Undefined once the region may differ from its markup.
  markup: string | undefined;
}

export class DrawnRegions {
  private sidebar: Region | null = null;
  private panel: Region | null = null;
  private readonly observer: MutationObserver;

  constructor(private readonly root: HTMLElement) {
    this.observer = new MutationObserver((records) => this.note(records));
    const touched = (event: Event) => {
      if (event.target instanceof Node) {
        this.noteChanged(event.target);
      }
    };
    // A typed text, a check or a choice is in the live value, not in the nodes.
    root.addEventListener("input", touched, true);
    root.addEventListener("change", touched, true);
  }

  // The root was drawn whole from these regions' markup (null: no sidebar).
  drawnWhole(sidebar: string | null, panel: string): void {
    this.observer.takeRecords();
    const shell = this.root.firstElementChild;
    const nav = shell?.querySelector<HTMLElement>(":scope > nav") ?? null;
    const main = shell?.querySelector<HTMLElement>(":scope > main") ?? null;
    if (!main || (sidebar === null) !== (nav === null)) {
      this.forget();
      return;
    }
    // The sidebar's items come and go with the search.
    this.sidebar = nav && sidebar !== null ? { element: nav, markup: sidebar, keyOf: byFocusKey } : null;
    this.panel = { element: main, markup: panel };
    this.observer.observe(this.root, { subtree: true, childList: true, attributes: true, characterData: true });
  }

  // The root holds no regions to keep (a start-up failure page).
  forget(): void {
    this.sidebar = null;
    this.panel = null;
    this.observer.disconnect();
  }

  // Brings each region to its markup; false (nothing touched) when the root must be drawn whole.
  morph(sidebar: string | null, panel: string, typedField: Element | null): boolean {
    this.note(this.observer.takeRecords());
    if (!this.panel || (sidebar === null) !== (this.sidebar === null)) {
      return false;
    }
    for (const [region, markup] of [
      [this.sidebar, sidebar],
      [this.panel, panel],
    ] as const) {
      if (region && markup !== null && region.markup !== markup) {
        morphRoot(region.element, markup, typedField, region.keyOf);
        region.markup = markup;
      }
    }
    this.observer.takeRecords();
    return true;
  }

  private note(records: MutationRecord[]): void {
    for (const record of records) {
      if (!this.panel || (this.panel.markup === undefined && (this.sidebar === null || this.sidebar.markup === undefined))) {
        return;
      }
      // The root's own attributes are the controller's marks, not drawn.
      if (record.target !== this.root || record.type !== "attributes") {
        this.noteChanged(record.target);
      }
    }
  }

  private noteChanged(node: Node): void {
    const region = [this.sidebar, this.panel].find((item) => item?.element.contains(node));
    if (region) {
      region.markup = undefined;
    } else if (this.root.contains(node)) {
      // The frame around the regions changed.
      this.sidebar = null;
      this.panel = null;
    }
  }
}
