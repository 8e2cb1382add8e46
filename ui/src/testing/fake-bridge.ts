import { Provider } from '@angular/core';
import { HOST_BRIDGE, HostBridge, KeyValueStorage, LOCAL_STORAGE } from '../app/core/browser.tokens';

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** A reply, or a function of the arguments; a thrown value becomes the command's failure. */
export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/**
 * Stands in for the shell's bridge object: records every call as the shell would receive it
 * (JSON, so undefined keys are gone) and answers from a table, failing with the shell's own
 * not-found text for a command the test did not answer.
 */
export class FakeBridge implements HostBridge {
  readonly calls: BridgeCall[] = [];
  private readonly answers = new Map<string, Answer>();

  answer(cmd: string, reply: Answer): this {
    this.answers.set(cmd, reply);
    return this;
  }

  /** The command fails with this text, as the back end's failures arrive. */
  fail(cmd: string, text: string): this {
    return this.answer(cmd, () => {
      throw text;
    });
  }

  async invoke(cmd: string, args: object = {}): Promise<unknown> {
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push({ cmd, args: sent });
    if (!this.answers.has(cmd)) throw `Command ${cmd} not found`;
    const reply = this.answers.get(cmd);
    return typeof reply === 'function' ? (reply as (a: Record<string, unknown>) => unknown)(sent) : reply;
  }

  callsOf(cmd: string): BridgeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }
}

/** Local storage held in a map; `failWrites` makes every write throw as a full storage does. */
export class MemoryStorage implements KeyValueStorage {
  readonly items = new Map<string, string>();
  failWrites = false;
  onWrite: (key: string, value: string | null) => void = () => undefined;

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.onWrite(key, value);
    this.items.set(key, value);
  }

  removeItem(key: string): void {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.onWrite(key, null);
    this.items.delete(key);
  }
}

export function provideFakeHost(bridge: FakeBridge, storage = new MemoryStorage()): Provider[] {
  return [
    { provide: HOST_BRIDGE, useValue: () => bridge },
    { provide: LOCAL_STORAGE, useValue: storage },
  ];
}

/** Lets pending replies arrive (they resolve over several promise turns), then renders. */
export async function settled(fixture: { whenStable(): Promise<unknown> }): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve));
  await fixture.whenStable();
}
