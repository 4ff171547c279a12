// Chinese collation (zh-CN, Han characters by pinyin) for folder names, tags and titles.

const collator = new Intl.Collator("zh-CN");

/** Orders two names as the interface lists them. */
export function compareChinese(a: string, b: string): number {
  return collator.compare(a, b);
}
