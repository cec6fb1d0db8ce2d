// Locking a PDF in place and unlocking it again: a password whose blanks moved is refused; a
// password full of markup characters typed key by key locks the file with exactly that text,
// and the text is in no attribute, console line or server log line.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { makePdf, realHelpers, runToSuccess } from "../kit.mjs";

export const setup = realHelpers;

export function prepare(sandbox) {
  fs.writeFileSync(`${sandbox.tools}/bun`, "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

const secret = `Zq&amp;<"'> 7`;

const opens = (file, password) => {
  const args = password === undefined ? ["--check", file] : [`--password=${password}`, "--check", file];
  return spawnSync("qpdf", args, { encoding: "utf8" }).status === 0;
};

async function chooseFile(j, file) {
  await j.answerDialogs([[file]]);
  await j.page.getByRole("button", { name: "Select File" }).click();
  await j.page.locator('.app-entry[data-status="ready"]').waitFor();
  await j.page.getByRole("button", { name: "Next Step" }).click();
}

// Every attribute value of the page, and the markup itself.
const pageTexts = () => {
  const values = [document.documentElement.outerHTML];
  for (const element of document.querySelectorAll("*")) {
    for (const attribute of element.attributes) {
      values.push(attribute.value);
    }
  }
  return values.join("\n");
};

export default async function journey(j) {
  const { page } = j;
  const file = makePdf(j.file("in/secret.pdf"), { pages: 1, text: "Private" });
  await page.locator('[data-sidebar-tool-id="pdf_password"]').first().click();
  await chooseFile(j, file);

  const password = page.getByLabel("Password", { exact: true });
  const confirm = page.getByLabel("Confirm password");
  const next = page.getByRole("button", { name: "Next Step" });
  await password.fill(" abc");
  await confirm.fill("abc ");
  assert.equal(await page.locator(".app-password-helper").textContent(), "The passwords do not match yet.");
  assert.equal(await next.getAttribute("aria-disabled"), "true");
  assert.equal(await next.getAttribute("data-tooltip"), "The passwords do not match yet.");

  await password.fill("");
  await confirm.fill("");
  await password.pressSequentially(secret);
  await confirm.pressSequentially(secret);
  assert.equal(await page.locator(".app-password-helper").textContent(), "The passwords match.");
  assert.equal(await password.inputValue(), secret);
  assert.equal(await confirm.inputValue(), secret);
  await j.inBothLooks("options");
  assert.ok(!(await page.evaluate(pageTexts)).includes("Zq"), "the password is in no attribute");

  await next.click();
  await runToSuccess(j, "Lock PDF files");
  assert.ok(opens(file, secret), "qpdf opens the file with the password");
  assert.ok(!opens(file), "the file needs a password");
  assert.ok(!opens(file, secret.trim().slice(0, -1)), "another password does not open it");

  await page.getByRole("button", { name: "Lock or unlock more files" }).click();
  await chooseFile(j, file);
  await page.getByRole("radio", { name: /Remove the password/ }).click();
  assert.equal(await page.getByLabel("Confirm password").count(), 0);
  await page.getByLabel("Password", { exact: true }).pressSequentially(secret);
  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Unlock PDF files");
  assert.ok(opens(file), "the unlocked file needs no password");
  assert.equal(spawnSync("qpdf", ["--is-encrypted", file]).status, 2, "not encrypted any more");

  // The core's refusal reaches the failure page as the core wrote it.
  await page.getByRole("button", { name: "Lock or unlock more files" }).click();
  await chooseFile(j, file);
  await page.getByLabel("Password", { exact: true }).fill("-abc");
  await page.getByLabel("Confirm password").fill("-abc");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Lock PDF files" }).click();
  const failure = page.locator('[data-results-page="failed"]');
  await failure.waitFor();
  assert.ok((await failure.textContent()).includes("A password that begins with '-' cannot be used to lock PDFs."));
  assert.ok(opens(file), "the refused lock left the file as it was");

  assert.ok(!j.console.some((line) => line.text.includes("Zq")), "no console line holds the password");
  assert.ok(!j.serverLog.some((line) => line.includes("Zq")), "no server log line holds the password");
}
