// The form encoding of the page scripts (www/form.js) without a browser:
// what a background post sends must be what the browser sends for the form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encodeLatin1Field, formParts, isTypingTarget, pictureFileName } from '../../www/form.js';

test('fields are encoded as the browser posts an ISO-8859-1 page', () => {
  const cases = [
    ['plain', 'plain'],
    ['a b', 'a+b'],
    ['*-._', '*-._'],
    ['5% & =', '5%25+%26+%3D'],
    ['Gr\u00f6\u00dfe', 'Gr%F6%DFe'],
    ['\u20ac \u2122 \u0178', '%80+%99+%9F'], // Windows-1252's own bytes 0x80-0x9F
    ['\u2713', '%26%2310003%3B'], // outside Windows-1252: a character reference
    ['\ud83d\ude00', '%26%23128512%3B'], // one reference for a pair of surrogates
    ['\u0085', '%26%23133%3B'], // a C1 control that Windows-1252 spends on "..."
    ['\u0081', '%81'], // a byte Windows-1252 leaves undefined goes as it is
    ['one\ntwo\r\nthree', 'one%0D%0Atwo%0D%0Athree'], // lines end in CR LF
    ['', ''],
  ];
  for (const [text, encoded] of cases) {
    assert.equal(encodeLatin1Field(text), encoded, JSON.stringify(text));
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
    ['http://host/app/images/Gr%F6%DFe%20Bild.png?v=1', 'Gr\u00f6\u00dfe Bild.png'],
    ['images/100%25.png', '100%.png'],
    ['plain.gif', 'plain.gif'],
  ];
  for (const [src, name] of cases) {
    assert.equal(pictureFileName(src), name, src);
  }
});
