// A card face with a generic helper.
const pick = <T,>(xs: T[]): T => xs[0];
export function Face({ side }: { side: string }) {
  const re = /^q:\s+/i;
  return <div className="face">{side.replace(re, `Q ${pick([1])}`)}</div>;
}
