// The units that draw and drive the screens, plugged into the controller.
import type { PageSlots } from "./app-controller";

export const pageSlots: PageSlots = {};
