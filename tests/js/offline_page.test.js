"use strict";
// Runs the offline page's script, as the program builds the page, against a stand-in document.
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { test } = require("node:test");
const vm = require("node:vm");

const dump = process.env.PELMO_OFFLINE_PAGE_DUMP;
assert.ok(dump, "PELMO_OFFLINE_PAGE_DUMP must name the offline_page_dump program");

const PANEL_ADDRESS = "https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7";

// What getAttribute returns for an attribute of the start tag: its character references resolved.
function attributeValue(tag, name) {
  const value = tag.match(new RegExp(`\\s${name}="([^"]*)"`));
  assert.ok(value, `a ${name} attribute`);
  const references = { amp: "&", lt: "<", gt: ">", quot: '"' };
  return value[1].replace(/&(amp|lt|gt|quot);/g, (_, ref) => references[ref]);
}

function runPage(html) {
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
  assert.equal(scripts.length, 1);
  const buttonTag = html.match(/<button\s[^>]*\bid="r"[^>]*>/);
  assert.ok(buttonTag, "the retry button");
  const button = { getAttribute: (name) => attributeValue(buttonTag[0], name) };
  const replaced = [];
  const timers = [];
  const page = {
    document: { getElementById: (id) => (id === "r" ? button : null) },
    location: { replace: (address) => replaced.push(address) },
    setInterval: (callback, ms) => timers.push({ callback, ms }),
  };
  vm.runInContext(scripts[0][1], vm.createContext(page));
  return { button, replaced, timers };
}

test("the offline page retries exactly the panel address, on its button and every 10 s", () => {
  const html = execFileSync(dump, [PANEL_ADDRESS], { encoding: "utf8" });
  assert.ok(html.includes("standalone=1&amp;sv=1.0.0.7"), "the address is escaped in the page");

  const { button, replaced, timers } = runPage(html);
  assert.deepEqual(replaced, []);
  button.onclick();
  assert.deepEqual(timers.map((t) => t.ms), [10000]);
  timers[0].callback();
  assert.deepEqual(replaced, [PANEL_ADDRESS, PANEL_ADDRESS]);
});
