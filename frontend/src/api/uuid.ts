const pattern = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";

/** A random version-4 UUID in lower-case 8-4-4-4-12 form. */
export function newUuid(randomNibble: () => number = cryptoNibble): string {
  return pattern.replace(/[xy]/g, (c) => {
    const r = randomNibble() & 0xf;
    return (c === "x" ? r : (r & 0x3) | 0x8).toString(16);
  });
}

// Random bytes are drawn from the engine in blocks: a call per nibble made opening a designer
// of thousands of tables (a UUID per column) take seconds.
const pool = new Uint8Array(4096);
let poolNibble = pool.length * 2;

function cryptoNibble(): number {
  if (poolNibble >= pool.length * 2) {
    crypto.getRandomValues(pool);
    poolNibble = 0;
  }
  const byte = pool[poolNibble >> 1]!;
  const nibble = poolNibble & 1 ? byte >> 4 : byte & 0xf;
  poolNibble++;
  return nibble;
}
