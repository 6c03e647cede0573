// The table of texts every output is tested with, as tests/support/WorldTexts.h
// has it (the same texts, in the same order, as orv_world.texts holds them).
export const worldTexts = [
  ['latin1', 'Zo\u00eb \u00c5ngstr\u00f6m, caf\u00e9 \u00e0 la cr\u00e8me'],
  ['windows1252', 'Price \u20ac5 \u2013 \u201cquoted\u201d'],
  ['polish', '\u0141\u00f3d\u017a: za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144'],
  ['greek', '\u0395\u03bb\u03ad\u03bd\u03b7 \u03a0\u03b1\u03c0\u03b1\u03b4\u03bf\u03c0\u03bf\u03cd\u03bb\u03bf\u03c5'],
  ['cyrillic', '\u041c\u043e\u0441\u043a\u0432\u0430, \u0401\u0436\u0438\u043a \u0432 \u0442\u0443\u043c\u0430\u043d\u0435'],
  ['arabic', '\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645'],
  ['hebrew', '\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd'],
  ['chinese', '\u4e1c\u4eac \u5317\u4eac \u9867\u5ba2'],
  ['japanese', '\u6771\u4eac \u592a\u90ce \u30ab\u30bf\u30ab\u30ca \u3072\u3089\u304c\u306a'],
  ['emoji', 'Ann \u{1f600} \u{1f389}'],
  ['combining', 'Zoe\u0301 man\u0303ana'],
];

// A text as a report file holds it between the tags of a text element:
// spaces, digits and ASCII letters as they are, every other character as
// "&#" + its latin1 byte or, beyond latin1, its code point + ";" (texts
// without the Windows-1252 characters of 0x80-0x9F only).
export function fileText(text) {
  let out = '';
  for (const c of text) {
    out += /[ A-Za-z0-9]/.test(c) ? c : `&#${c.codePointAt(0)};`;
  }
  return out;
}
