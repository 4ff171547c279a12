// Cutting text by UTF-16 code units without leaving half a character behind.

/**
 * The first `n` UTF-16 code units of `s`, one fewer when the cut would split a surrogate pair:
 * a lone half would be stored (or sent to the server) as broken text.
 */
export function cutUnits(s: string, n: number): string {
  if (s.length <= n) return s;
  const last = s.charCodeAt(n - 1);
  return s.slice(0, last >= 0xd800 && last <= 0xdbff ? n - 1 : n);
}
