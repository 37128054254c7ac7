// Reads quoted forms back the way the page's script engine would, for the quoted_form fuzz target.
// Each line is "<hex of the original text> <hex of its quoted form>"; the answer line is "ok" when
// the quoted form is exactly one string literal of a strict script whose value is the original
// text read as UTF-8 (ill-formed bytes as U+FFFD), or the reason it is not.
"use strict";
const acorn = require("acorn");
const readline = require("readline");

function verdict(original, literal) {
  let program;
  try {
    program = acorn.parse(literal, { ecmaVersion: "latest", sourceType: "module" });
  } catch (error) {
    return "not a script: " + error.message;
  }
  const [statement] = program.body;
  if (program.body.length !== 1 || statement.type !== "ExpressionStatement" ||
      statement.expression.type !== "Literal" || typeof statement.expression.value !== "string" ||
      statement.expression.end !== literal.length) {
    return "not one string literal";
  }
  return statement.expression.value === original ? "ok" : "another text";
}

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const [original, literal] = line.split(" ").map((hex) => Buffer.from(hex, "hex").toString("utf8"));
  process.stdout.write(verdict(original, literal) + "\n");
});
