const pattern = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";

/** A random version-4 UUID in lower-case 8-4-4-4-12 form. */
export function newUuid(randomNibble: () => number = cryptoNibble): string {
  return pattern.replace(/[xy]/g, (c) => {
    const r = randomNibble() & 0xf;
    return (c === "x" ? r : (r & 0x3) | 0x8).toString(16);
  });
}

function cryptoNibble(): number {
  const buf = new Uint8Array(1);
  crypto.getRandomValues(buf);
  return buf[0]! & 0xf;
}
