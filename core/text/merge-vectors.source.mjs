// Source of merge-vectors.json, the merge cases shared with the sync server's merge.
// Expected results are written by hand from the merge rules; regenerate with:
//   node core/text/merge-vectors.source.mjs > core/text/merge-vectors.json
// Fields: name, base, local, incoming, localWins, expected (null: no merge attempted), conflicted.
const V = [];
const c = (name, base, local, incoming, localWins, expected, conflicted) =>
  V.push({ name, base, local, incoming, localWins, expected, conflicted });

c("local equals incoming", "a", "b", "b", true, "b", false);
c("base equals local takes incoming", "a b", "a b", "a c", true, "a c", false);
c("base equals incoming keeps local", "a b", "a c", "a b", false, "a c", false);
c("all empty", "", "", "", true, "", false);
c("both sides emptied", "abc", "", "", true, "", false);
c("empty base, different words inserted, local wins", "", "abc", "xyz", true, "abc", true);
c("empty base, different words inserted, incoming wins", "", "abc", "xyz", false, "xyz", true);
c("empty base, two paragraphs", "", "L\n", "I\n", true, "I\nL\n", false);
c("local emptied while incoming edited", "a b c", "", "a b C", true, "", true);
c("local emptied while incoming edited, incoming wins", "a b c", "", "a b C", false, "a b C", true);
c("edits one space apart conflict", "a b c", "a B c", "a b C", true, "a B c", true);
c("edits one space apart, incoming wins", "a b c", "a B c", "a b C", false, "a b C", true);
c("two words between edits keep both", "a b x y c", "a B x y c", "a b x y C", true, "a B x y C", false);
c("one word between edits conflicts", "a b x c", "a B x c", "a b x C", true, "a B x c", true);
c(
  "sentence end between edits keeps both",
  "first second. third",
  "First second. third",
  "first second. Third",
  true,
  "First second. Third",
  false,
);
c(
  "line break between edits keeps both",
  "first.\nsecond.",
  "First.\nsecond.",
  "first.\nSecond.",
  true,
  "First.\nSecond.",
  false,
);
c("paragraphs appended on both sides, local wins", "x", "x\nL", "x\nI", true, "x\nI\nL", false);
c("paragraphs appended on both sides, incoming wins", "x", "x\nL", "x\nI", false, "x\nL\nI", false);
c(
  "paragraphs inserted between lines with crlf",
  "p1\r\np2",
  "p1\r\nL\r\np2",
  "p1\r\nI\r\np2",
  true,
  "p1\r\nI\r\nL\r\np2",
  false,
);
c("paragraph insertions joined by a line feed", "甲", "甲乙\n丙", "甲丁\n戊", true, "甲丁\n戊\n乙\n丙", false);
c(
  "paragraph insertions joined by crlf when one holds crlf",
  "甲",
  "甲乙\r\n丙",
  "甲丁\n戊",
  true,
  "甲丁\n戊\r\n乙\r\n丙",
  false,
);
// Lines that share words: the word diff must not pair them across lines and rebuild one twice.
c(
  "a line moved up by one side while both append is kept once, local wins",
  "second line k94q\nk479q appended",
  "second line k94q\nk479q appended\nk518q appended",
  "k479q appended\nk505q appended",
  true,
  "k479q appended\nk505q appended\nk518q appended",
  false,
);
c(
  "a line moved up by one side while both append is kept once, incoming wins",
  "second line k94q\nk479q appended",
  "second line k94q\nk479q appended\nk518q appended",
  "k479q appended\nk505q appended",
  false,
  "k479q appended\nk518q appended\nk505q appended",
  false,
);
c(
  "a line inserted beside an unchanged line that shares its words",
  "k570q\nk571q\nappended line k572q",
  "k570q\nk573q appended\nk571q",
  "k570q\nsecond line k574q second line\nk571q\nappended line k572q",
  false,
  "k570q\nsecond line k574q second line\nk571q\nappended line k572q",
  true,
);
c("words inserted at the same point conflict", "a c", "a b c", "a d c", true, "a b c", true);
c("same change on both sides kept once", "a b c. d", "a X c. d", "a X c. D", true, "a X c. D", false);
c(
  "deletion far from an edit",
  "one two three four five",
  "one three four five",
  "one two three four FIVE",
  true,
  "one three four FIVE",
  false,
);
c("deletion against an edit of the same word, local wins", "a b c", "a c", "a B c", true, "a c", true);
c("deletion against an edit of the same word, incoming wins", "a b c", "a c", "a B c", false, "a B c", true);
c("overlapping replacements keep the far ends", "a b c d e", "a X Y d e", "a b Z W e", true, "a X Y W e", true);
c("full tie puts local first so a later incoming edit stays apart", "a b", "A b", "Á B", true, "A B", true);
c("full tie, incoming wins", "a b", "A b", "Á B", false, "Á B", true);
c("deleted line slides to the first of identical lines", "x\nx\nx\n", "x\nx\n", "y\nx\nx\n", true, "x\nx\n", true);
c(
  "deleted line slides to the first of identical lines, incoming wins",
  "x\nx\nx\n",
  "x\nx\n",
  "y\nx\nx\n",
  false,
  "y\nx\nx\n",
  true,
);
c("inserted line slides to the start of the text", "x\ny\n", "x\nx\ny\n", "z\ny\n", true, "x\nx\ny\n", true);
c(
  "deleted blank line slides to a line start, not the leftmost place",
  "p\n\n\nq",
  "p\n\nq",
  "P\n\n\nq",
  true,
  "P\n\nq",
  false,
);
c(
  "crlf lines edited apart",
  "line one\r\nline two\r\n",
  "line ONE\r\nline two\r\n",
  "line one\r\nline TWO\r\n",
  true,
  "line ONE\r\nline TWO\r\n",
  false,
);
c(
  "chinese edits across a full stop",
  "今天天气很好。我们去公园散步。",
  "今天天气不错。我们去公园散步。",
  "今天天气很好。我们去海边散步。",
  true,
  "今天天气不错。我们去海边散步。",
  false,
);
c("chinese edits touching", "我爱北京", "我恨北京", "我爱南京", true, "我恨北京", true);
c(
  "chinese edits one character apart",
  "我爱北京天安门",
  "我恨北京天安门",
  "我爱北城天安门",
  true,
  "我恨北京天安门",
  true,
);
c(
  "chinese edits two characters apart",
  "我爱北京天安门",
  "我恨北京天安门",
  "我爱北京地安门",
  true,
  "我恨北京地安门",
  false,
);
c(
  "chinese full-width sentence ends",
  "甲！乙？丙；丁…戊．己",
  "甲！乙？丙；丁…戊．己庚",
  "子甲！乙？丙；丁…戊．己",
  true,
  "子甲！乙？丙；丁…戊．己庚",
  false,
);
c("emoji edits far apart", "😀 x y 😁", "😂 x y 😁", "😀 x y 🤣", true, "😂 x y 🤣", false);
c("emoji replaced differently", "👍", "👎", "👌", true, "👎", true);
c("emoji replaced differently, incoming wins", "👍", "👎", "👌", false, "👌", true);
c("zero-width joiner sequence split into code points", "👩‍💻", "👩‍🔬", "👩‍💻!", true, "👩‍🔬", true);
c("emoji between edits count as words", "a😀😀b", "c😀😀b", "a😀😀d", true, "c😀😀d", false);
c("latin-1 letters join a word", "aßßb", "cßßb", "aßßd", true, "cßßb", true);
c("greek and cyrillic letters join a word", "aλжb", "cλжb", "aλжd", true, "cλжb", true);
c("multiplication sign is a word character", "a××b", "c××b", "a××d", true, "c××b", true);
c("han characters split a word", "a中中b", "c中中b", "a中中d", true, "c中中d", false);
c(
  "ideographic spaces are one blank run",
  "甲\u3000\u3000乙",
  "丙\u3000\u3000乙",
  "甲\u3000\u3000丁",
  true,
  "丙\u3000\u3000乙",
  true,
);
c(
  "no-break and tab spaces are one blank run",
  "甲\u00a0\t乙",
  "丙\u00a0\t乙",
  "甲\u00a0\t丁",
  true,
  "丙\u00a0\t乙",
  true,
);
c(
  "byte order marks are blank",
  "甲\ufeff\ufeff乙",
  "丙\ufeff\ufeff乙",
  "甲\ufeff\ufeff丁",
  true,
  "丙\ufeff\ufeff乙",
  true,
);
c(
  "zero-width spaces are not blank",
  "甲\u200b\u200b乙",
  "丙\u200b\u200b乙",
  "甲\u200b\u200b丁",
  true,
  "丙\u200b\u200b丁",
  false,
);
c("lone carriage return is blank and no boundary", "甲\r乙", "丙\r乙", "甲\r丁", true, "丙\r乙", true);
c(
  "many scattered edits all survive",
  "one. two. three. four. five. six.",
  "ONE. two. THREE. four. five. six.",
  "one. TWO. three. four. FIVE. six.",
  true,
  "ONE. TWO. THREE. four. FIVE. six.",
  false,
);
c(
  "markdown task ticked while text appended",
  "- [ ] 买牛奶\n- [ ] 交房租\n",
  "- [x] 买牛奶\n- [ ] 交房租\n",
  "- [ ] 买牛奶\n- [ ] 交房租\n- [ ] 复习\n",
  true,
  "- [x] 买牛奶\n- [ ] 交房租\n- [ ] 复习\n",
  false,
);
c("2000 edits still merge", ".".repeat(1000), ",".repeat(1000), ".".repeat(1000) + "!", true, ",".repeat(1000), true);
{
  // Every line changed: too many line edits to match lines, so words are compared over the whole text.
  const lines = Array.from({ length: 1500 }, (_, n) => `w${n}`);
  c(
    "every line edited by one side still merges",
    [...lines, "tail"].join("\n"),
    [...lines.map((w) => `${w}.`), "tail"].join("\n"),
    [...lines, "TAIL"].join("\n"),
    true,
    [...lines.map((w) => `${w}.`), "TAIL"].join("\n"),
    false,
  );
}
c("more than 2000 edits give up", ".".repeat(1001), ",".repeat(1001), "x", true, null, false);
c("more than 400000 tokens give up", ".".repeat(400001), "x", "y", true, null, false);
process.stdout.write(JSON.stringify(V, null, 1) + "\n");
