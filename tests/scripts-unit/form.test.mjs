// The form encoding of the page scripts (www/form.js) without a browser:
// what a background post sends must be what the browser sends for the form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encodeFormField, formParts, isTypingTarget, pictureFileName } from '../../www/form.js';

test('fields are encoded as the browser posts a UTF-8 page', () => {
  const cases = [
    ['plain', 'plain'],
    ['a b', 'a+b'],
    ['*-._', '*-._'],
    ["5% & = !'()~", '5%25+%26+%3D+%21%27%28%29%7E'],
    ['Gr\u00f6\u00dfe', 'Gr%C3%B6%C3%9Fe'],
    ['\u20ac \u0142', '%E2%82%AC+%C5%82'],
    ['\u6771\u4eac', '%E6%9D%B1%E4%BA%AC'],
    ['\ud83d\ude00', '%F0%9F%98%80'], // a pair of surrogates is one character
    ['a\ud83d', 'a%EF%BF%BD'], // a lone surrogate goes as U+FFFD
    ['\u0085', '%C2%85'],
    ['one\ntwo\r\nthree', 'one%0D%0Atwo%0D%0Athree'], // lines end in CR LF
    ['', ''],
  ];
  for (const [text, encoded] of cases) {
    assert.equal(encodeFormField(text), encoded, JSON.stringify(text));
  }
  // What the browser itself posts for the same texts.
  for (const [text] of cases) {
    const browser = new URLSearchParams({ v: text.replace(/\r?\n/g, '\r\n') }).toString().slice(2);
    assert.equal(encodeFormField(text), browser, JSON.stringify(text));
  }
});

test('the parts of a form are the controls the browser would post', () => {
  const controls = [
    { name: 'bodyfield1x', type: 'hidden', value: '40' },
    { name: 'unnamed', type: 'text', value: 'x', disabled: true },
    { name: '', type: 'text', value: 'no name' },
    { name: 'bold', type: 'checkbox', value: 'on', checked: false },
    { name: 'italic', type: 'checkbox', value: 'on', checked: true },
    { name: 'go', type: 'submit', value: 'Go' },
    { name: 'pick', type: 'button', value: 'x' },
    { name: 'many', tagName: 'SELECT', multiple: true,
      options: [{ value: 'a', selected: true }, { value: 'b', selected: false }, { value: 'c d', selected: true }] },
    { name: 'NewFieldType', type: 'hidden', value: 'addlink' },
    { name: 'note', type: 'textarea', value: 'a b' },
  ];
  assert.deepEqual(formParts(controls, { newfieldtype: 1 }),
    ['bodyfield1x=40', 'italic=on', 'many=a', 'many=c+d', 'NewFieldType=', 'note=a+b']);
});

test('keys typed on text boxes, lists and text areas are theirs', () => {
  const cases = [
    [{ tagName: 'INPUT', type: 'text' }, true],
    [{ tagName: 'INPUT' }, true],
    [{ tagName: 'INPUT', type: 'number' }, true],
    [{ tagName: 'INPUT', type: 'checkbox' }, false],
    [{ tagName: 'INPUT', type: 'hidden' }, false],
    [{ tagName: 'TEXTAREA' }, true],
    [{ tagName: 'SELECT' }, true],
    [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'A' }, false],
    [null, false],
  ];
  for (const [element, typing] of cases) {
    assert.equal(isTypingTarget(element), typing, JSON.stringify(element));
  }
});

test('a picture\'s file name comes back byte for byte from its address', () => {
  const cases = [
    ['images/red_close.png', 'red_close.png'],
    ['http://host/app/images/Gr%C3%B6%C3%9Fe%20Bild.png?v=1', 'Gr\u00f6\u00dfe Bild.png'],
    ['images/%E6%9D%B1%F0%9F%98%80.png', '\u6771\ud83d\ude00.png'],
    ['images/\u6771.png', '\u6771.png'],
    ['images/bad%E9.png', 'bad\ufffd.png'],
    ['images/100%25.png', '100%.png'],
    ['plain.gif', 'plain.gif'],
  ];
  for (const [src, name] of cases) {
    assert.equal(pictureFileName(src), name, src);
  }
});
