// An in-memory shell for tests: scripted answers, calls held and settled in any order, events
// sent by hand, listen registrations that may be held back.
import type { CorvanthelShell } from "./shell";

type Handler = (payload: unknown) => void;

export interface FakeCall {
  kind: "invoke" | "shell";
  name: string;
  args: unknown;
}

export interface HeldCall extends FakeCall {
  resolve(value: unknown): void;
  reject(failure: unknown): void;
}

// A value, or a function of the arguments (throw in it to fail the call).
export type FakeAnswer = unknown | ((args: unknown) => unknown);

export interface FakeTransport {
  shell: CorvanthelShell;
  calls: FakeCall[];
  answer(name: string, answer: FakeAnswer): void;
  fail(name: string, failure: unknown): void;
  hold(name: string): void;
  release(name: string): void;
  // Takes the held calls (of one name, or all); each is to be settled once.
  takeHeld(name?: string): HeldCall[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  holdListens(): void;
  releaseListens(): void;
  names(): string[];
}

export function createFakeTransport(): FakeTransport {
  const answers = new Map<string, { answer: FakeAnswer; isFailure: boolean }>();
  const heldNames = new Set<string>();
  const heldCalls: HeldCall[] = [];
  const calls: FakeCall[] = [];
  const listeners = new Map<number, { event: string; handler: Handler }>();
  let nextListener = 1;
  let listensHeld = false;
  let heldListens: Array<() => void> = [];

  const answerOf = (name: string, args: unknown): Promise<unknown> => {
    const scripted = answers.get(name);
    if (!scripted) {
      return Promise.resolve(null);
    }
    if (scripted.isFailure) {
      return Promise.reject(scripted.answer);
    }
    try {
      const value =
        typeof scripted.answer === "function" ? (scripted.answer as (args: unknown) => unknown)(args) : scripted.answer;
      return Promise.resolve(structuredClone(value));
    } catch (failure) {
      return Promise.reject(failure);
    }
  };

  const call = (kind: "invoke" | "shell", name: string, args: unknown): Promise<unknown> => {
    const copy = args === undefined ? undefined : structuredClone(args);
    calls.push({ kind, name, args: copy });
    if (heldNames.has(name)) {
      return new Promise((resolve, reject) => {
        heldCalls.push({ kind, name, args: copy, resolve, reject });
      });
    }
    return answerOf(name, copy);
  };

  const shell: CorvanthelShell = {
    invoke: (command, args) => call("invoke", command, args),
    listen: (event, handler) =>
      new Promise((resolve) => {
        const register = () => {
          const id = nextListener++;
          listeners.set(id, { event, handler });
          resolve(() => {
            listeners.delete(id);
          });
        };
        if (listensHeld) {
          heldListens.push(register);
        } else {
          register();
        }
      }),
    dialog: {
      open: (options) => call("shell", "dialog.open", options ?? {}) as Promise<string[] | string | null>,
      save: (options) => call("shell", "dialog.save", options ?? {}) as Promise<string | null>,
      message: (message, options) =>
        call("shell", "dialog.message", { ...(options ?? {}), message }) as Promise<boolean>,
    },
    opener: {
      openPath: async (path) => {
        await call("shell", "opener.open_path", { path });
      },
      openUrl: async (url) => {
        await call("shell", "opener.open_url", { url });
      },
    },
  };

  return {
    shell,
    calls,
    answer: (name, answer) => answers.set(name, { answer, isFailure: false }),
    fail: (name, failure) => answers.set(name, { answer: failure, isFailure: true }),
    hold: (name) => heldNames.add(name),
    release: (name) => heldNames.delete(name),
    takeHeld: (name) => {
      const found = heldCalls.filter((item) => name === undefined || item.name === name);
      for (const item of found) {
        heldCalls.splice(heldCalls.indexOf(item), 1);
      }
      return found;
    },
    emit: (event, payload) => {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event === event) {
          entry.handler(structuredClone(payload));
        }
      }
    },
    listenerCount: (event) => Array.from(listeners.values()).filter((entry) => entry.event === event).length,
    holdListens: () => {
      listensHeld = true;
    },
    releaseListens: () => {
      listensHeld = false;
      const pending = heldListens;
      heldListens = [];
      for (const register of pending) {
        register();
      }
    },
    names: () => calls.map((item) => item.name),
  };
}
