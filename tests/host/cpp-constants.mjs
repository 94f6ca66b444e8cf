// Reads the value of a C++ constant from a header's text, for checking that JavaScript holds the
// same facts: `constexpr <type> <name> = <value>;`, where the value is a string literal, a braced
// list of integers, or an integer or a product of integers (a factor may be a braced
// initialisation such as std::size_t{4}).

function integerOf(term, where) {
  const unwrapped = /^[\w:]+\{(.+)\}$/.exec(term)?.[1] ?? term;
  const found = /^(-?)\s*(0x[0-9a-f]+|\d+)[ul]*$/i.exec(unwrapped.trim());
  if (!found) throw new Error(`${where}: cannot read "${term}" as an integer`);
  const magnitude = Number(found[2]);
  return found[1] ? -magnitude : magnitude;
}

function valueOf(text, where) {
  const string = /^"([^"\\]*)"$/.exec(text);
  if (string) return string[1];
  const list = /^\{([^{}]*)\}$/.exec(text);
  if (list) {
    const items = list[1].split(',').map((item) => item.trim());
    return items.filter(Boolean).map((item) => integerOf(item, where));
  }
  return text.split('*').reduce((product, factor) => product * integerOf(factor.trim(), where), 1);
}

// The value of constant `name` in `text`, the contents of header `file`; throws if it is missing
// or not of a form above.
export function cppConstant(text, name, file) {
  const definition = new RegExp(String.raw`\bconstexpr\b[^;=]*\b${name}\s*=\s*([^;]+);`).exec(text);
  if (!definition) throw new Error(`${file} defines no constexpr ${name}`);
  return valueOf(definition[1].trim(), `${name} in ${file}`);
}
