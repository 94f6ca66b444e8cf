// Reads the value of a C++ constant from a header's text, for checking that JavaScript holds the
// same facts: `constexpr <type> <name> = <value>;`, where the value is a string literal, a braced
// list of integers, or integer arithmetic of sums, products and left shifts. A term may be a
// braced initialisation such as std::size_t{4}, or the name of another constant in the text.

const identifier = /^[A-Za-z_]\w*$/;

function integerOf(term, where, constantOf) {
  const unwrapped = (/^[\w:]+\{(.+)\}$/.exec(term)?.[1] ?? term).trim();
  if (identifier.test(unwrapped)) {
    const value = constantOf(unwrapped);
    if (!Number.isInteger(value)) throw new Error(`${where}: ${unwrapped} is not an integer`);
    return value;
  }
  const found = /^(-?)\s*(0x[0-9a-f]+|\d+)[ul]*$/i.exec(unwrapped);
  if (!found) throw new Error(`${where}: cannot read "${term}" as an integer`);
  const magnitude = Number(found[2]);
  return found[1] ? -magnitude : magnitude;
}

// Sums of products of shifts, as C++ binds them; numbers stay exact up to 2^53.
function arithmeticOf(text, where, constantOf) {
  const shifted = (factor) =>
    factor.split('<<').map((part) => integerOf(part.trim(), where, constantOf)).reduce((value, by) => value * 2 ** by);
  const product = (term) => term.split('*').reduce((value, factor) => value * shifted(factor), 1);
  return text.split('+').reduce((sum, term) => sum + product(term), 0);
}

function valueOf(text, where, constantOf) {
  const string = /^"([^"\\]*)"$/.exec(text);
  if (string) return string[1];
  const list = /^\{([^{}]*)\}$/.exec(text);
  if (list) {
    const items = list[1].split(',').map((item) => item.trim());
    return items.filter(Boolean).map((item) => integerOf(item, where, constantOf));
  }
  return arithmeticOf(text, where, constantOf);
}

// The value of constant `name` in `text`, the contents of header `file`; throws if it is missing
// or not of a form above.
export function cppConstant(text, name, file) {
  const definition = new RegExp(String.raw`\bconstexpr\b[^;=]*\b${name}\s*=\s*([^;]+);`).exec(text);
  if (!definition) throw new Error(`${file} defines no constexpr ${name}`);
  return valueOf(definition[1].trim(), `${name} in ${file}`, (other) => cppConstant(text, other, file));
}
