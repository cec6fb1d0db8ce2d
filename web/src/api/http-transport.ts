// The shell over loopback HTTP (the headless host's page server): calls as POST requests, events
// from one shared event stream.
import type { CorvanthelShell } from "./shell";

export const lostConnectionText = "Lost the connection to Corvanthel.";

type Handler = (payload: unknown) => void;

interface CallAnswer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

function isCallAnswer(value: unknown): value is CallAnswer {
  if (value === null || typeof value !== "object") {
    return false;
  }
  const answer = value as Record<string, unknown>;
  return answer.ok === true || (answer.ok === false && typeof answer.error === "string");
}

export function createHttpTransport(token: string): CorvanthelShell {
  const handlers = new Map<string, Set<Handler>>();
  let source: EventSource | null = null;

  const call = async (kind: string, name: string, args: unknown): Promise<unknown> => {
    let answer: unknown;
    try {
      const response = await fetch("/__shell/call", {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json", "X-Corvanthel-Token": token },
        body: JSON.stringify({ kind, name, args: args ?? {} }),
      });
      if (response.status !== 200) {
        throw new Error(lostConnectionText);
      }
      answer = await response.json();
    } catch {
      throw new Error(lostConnectionText);
    }
    if (!isCallAnswer(answer)) {
      throw new Error(lostConnectionText);
    }
    if (!answer.ok) {
      throw answer.error;
    }
    return answer.value ?? null;
  };

  const deliver = (item: { event?: unknown; payload?: unknown } | null) => {
    if (item === null || typeof item !== "object" || typeof item.event !== "string") {
      return;
    }
    for (const handler of Array.from(handlers.get(item.event) ?? [])) {
      try {
        handler(item.payload);
      } catch (failure) {
        console.error(failure);
      }
    }
  };

  const openEvents = () => {
    if (source) {
      return;
    }
    source = new EventSource(`/__shell/events?token=${encodeURIComponent(token)}`);
    // A message is one event, or a frame's events as one ordered list; each is handed on in turn.
    source.onmessage = (message) => {
      let item: { event?: unknown; payload?: unknown; events?: unknown };
      try {
        item = JSON.parse(message.data);
      } catch {
        return;
      }
      if (Array.isArray(item.events)) {
        for (const each of item.events as Array<{ event?: unknown; payload?: unknown }>) {
          deliver(each);
        }
      } else {
        deliver(item);
      }
    };
  };

  return {
    invoke: (command, args) => call("invoke", command, args),
    listen: async (event, handler) => {
      openEvents();
      const set = handlers.get(event) ?? new Set<Handler>();
      handlers.set(event, set);
      // A wrapper, so one handler listened twice is two registrations.
      const registration: Handler = (payload) => handler(payload);
      set.add(registration);
      return () => {
        set.delete(registration);
      };
    },
    dialog: {
      open: (options) => call("shell", "dialog.open", options ?? {}) as Promise<string[] | string | null>,
      save: (options) => call("shell", "dialog.save", options ?? {}) as Promise<string | null>,
      // The host answers from its queue; a message with one button is also shown to the person
      // at the browser, as the window shows it.
      message: async (message, options) => {
        const answer = (await call("shell", "dialog.message", { ...(options ?? {}), message: String(message) })) as boolean;
        if (options?.cancelLabel === undefined) {
          window.alert(options?.title ? `${options.title}\n\n${message}` : String(message));
        }
        return answer;
      },
    },
    opener: {
      openPath: async (path) => {
        await call("shell", "opener.open_path", { path: String(path) });
      },
      openUrl: async (url) => {
        await call("shell", "opener.open_url", { url: String(url) });
      },
    },
  };
}
