// The names both languages use, against their one registry (pagekit/
// PageNames.h): the script functions the markup calls, the posted fields the
// scripts set or read, and the element ids the scripts look up. Every name
// the scripts (www/*.js) or the server's markup (the C++ of the code
// folders) uses must be in the registry, and every registered name must be
// used on both sides; removing a name from either side fails here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CALLED_FROM_MARKUP } from '../../www/markup.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// The registry: { script, field, id }, each a Map of name to constant.
export function readRegistry(text) {
  const kinds = { script: new Map(), field: new Map(), id: new Map() };
  let kind = null;
  for (const line of text.split('\n')) {
    const open = /^namespace (\w+) \{/.exec(line);
    if (open) kind = kinds[open[1]] ? open[1] : null;
    const name = /inline constexpr std::string_view (k\w+) = "([^"]+)";/.exec(line);
    if (name && kind) kinds[kind].set(name[2], name[1]);
  }
  return kinds;
}

const registry = readRegistry(readFileSync(path.join(root, 'pagekit', 'PageNames.h'), 'utf8'));

// The page scripts, comments left out.
const scripts = readdirSync(path.join(root, 'www')).filter((n) => n.endsWith('.js'))
  .map((n) => readFileSync(path.join(root, 'www', n), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, ''))
  .join('\n');

// The server's code that writes markup (the folders from the engine up), the
// registry left out.
const sources = (folders) => folders.flatMap((folder) => readdirSync(path.join(root, folder))
  .filter((n) => /\.(cpp|h)$/.test(n) && n !== 'PageNames.h')
  .map((n) => readFileSync(path.join(root, folder, n), 'utf8')))
  .join('\n').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/[^\n]*/gm, '');
const cpp = sources(['engine', 'pagekit', 'designer', 'pages', 'web']);
// The markup of the folders that may include the registry writes its names
// through the constants only; the engine's structure view, below the page
// kit, spells them.
const cppAboveEngine = sources(['pagekit', 'designer', 'pages', 'web']);
// Fields are read by every layer (the change token's name is the base's).
const server = sources(['base', 'engine', 'pagekit', 'designer', 'pages', 'web']);

const all = (text, pattern) => new Set([...text.matchAll(pattern)].map((m) => m[1]));
const constantUsed = (kind, name) => new RegExp(`\\b${kind}::${registry[kind].get(name)}\\b`).test(cpp);

// The calls the markup spells out: in "javascript:" links and handlers and
// the page builders' script arguments.
const literalCalls = (text) => new Set([
  ...all(text, /javascript: ?([A-Za-z_]\w*)\(/g),
  ...all(text, /\bon[a-z]+=\\"(?:return )?(?:javascript: ?)?([A-Za-z_]\w*)\(/g),
  ...all(text, /(?:javascript: ?|on[a-z]+=\\"|\()return (\w+)\(/g),
  ...all(text, /ScriptTabItem\([^;]*?,\s*"(\w+)",/g),
  // Script text the page builders pass on: a literal that starts with a call.
  ...all(text, /"([A-Za-z_]\w*)\('/g),
  ...all(text, /"([A-Za-z_]\w*)\((?:this|event)?[,)]/g),
]);

// The functions the markup calls: spelt out, and through the registry's
// constants.
function markupCalls() {
  const called = literalCalls(cpp);
  for (const name of registry.script.keys()) if (constantUsed('script', name)) called.add(name);
  // Not functions of the scripts: the browser's own objects, and the page
  // head's own function (its inline script runs the page's on-load steps).
  for (const builtin of ['document', 'window', ...all(cpp, /function (\w+)\(/g)]) called.delete(builtin);
  return called;
}

test('the registry has names of each kind, each once', () => {
  for (const kind of ['script', 'field', 'id']) {
    assert.ok(registry[kind].size > 10, kind);
    assert.equal(new Set(registry[kind].values()).size, registry[kind].size, `${kind}: one constant a name`);
  }
});

test('the functions the markup calls are the registered ones, and the scripts put exactly those on window', () => {
  const called = markupCalls();
  const registered = new Set(registry.script.keys());
  assert.deepEqual([...called].filter((n) => !registered.has(n)).sort(), [], 'called by the markup, not registered');
  assert.deepEqual([...registered].filter((n) => !called.has(n)).sort(), [], 'registered, not called by the markup');
  assert.deepEqual([...CALLED_FROM_MARKUP].sort(), [...registered].sort(), 'www/markup.js lists the registered functions');
  const exposed = new Set([...scripts.matchAll(/exposeToMarkup\(\{([^}]*)\}\)/g)]
    .flatMap((m) => m[1].split(',').map((n) => n.trim()).filter(Boolean)));
  assert.deepEqual([...registered].filter((n) => !exposed.has(n)).sort(), [], 'registered, put on window by no module');
});

test('the markup above the engine writes the registered names through their constants', () => {
  const spelt = (names, patterns) => [...names].filter((n) => patterns(n).some((p) => p.test(cppAboveEngine))).sort();
  assert.deepEqual([...literalCalls(cppAboveEngine)].filter((n) => registry.script.has(n)).sort(), [],
    'registered functions the markup calls by their name');
  assert.deepEqual(spelt(registry.id.keys(), (n) => [new RegExp(`id=\\\\"${n}\\\\"`), new RegExp(`\\{"id", "${n}"\\}`)]), [],
    'registered ids the markup writes by their name');
  const names = new Set([...registry.field.keys(), ...registry.id.keys()]);
  assert.deepEqual(spelt(names, (n) => [new RegExp(`name=\\\\"${n}\\\\"`), new RegExp(`\\{"name", "${n}"\\}`),
    new RegExp(`[?&]${n}=`)]), [], 'registered fields the markup writes by their name');
});

// Ids the scripts make themselves (their dialogs and boxes) are theirs alone.
const madeByScripts = all(scripts, /\.id = '(\w+)'/g);

test('the ids the scripts look up are registered and written by the markup', () => {
  const looked = new Set([
    ...all(scripts, /getElementById\('(\w+)'\)/g),
    ...all(scripts, /querySelector(?:All)?\('[^']*?#(\w+)/g),
    ...all(scripts, /closest\('[^']*?#(\w+)/g),
  ].filter((n) => !madeByScripts.has(n)));
  const registered = new Set(registry.id.keys());
  assert.deepEqual([...looked].filter((n) => !registered.has(n)).sort(), [], 'looked up by the scripts, not registered');
  assert.deepEqual([...registered].filter((n) => !looked.has(n)).sort(), [], 'registered, looked up by no script');
  const written = (name) => constantUsed('id', name) ||
    new RegExp(`id=\\\\"${name}\\\\"|\\{"id", "${name}"\\}|"${name}"`).test(cpp);
  assert.deepEqual([...registered].filter((n) => !written(n)).sort(), [], 'registered, written by no markup');
});

test('the fields the scripts set or read are registered and known to the server', () => {
  const used = new Set([
    ...all(scripts, /(?:setDesignerField|designerFieldValue|designerFields|designerTabSubmit|toggleDesignerFlag|designerSelect)\('(\w+)'/g),
    ...all(scripts, /name="(\w+)"/g),
    ...all(scripts, /elements\['(\w+)'\]/g),
  ]);
  const registered = new Set(registry.field.keys());
  assert.deepEqual([...used].filter((n) => !registered.has(n)).sort(), [], 'used by the scripts, not registered');
  assert.deepEqual([...registered].filter((n) => !used.has(n)).sort(), [], 'registered, used by no script');
  const known = (name) => constantUsed('field', name) ||
    new RegExp(`"${name}"|\\\\"${name}\\\\"|[?&]${name}=`).test(server);
  assert.deepEqual([...registered].filter((n) => !known(n)).sort(), [], 'registered, unknown to the server');
});
