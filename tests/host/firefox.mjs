// Debian's Firefox (firefox-esr), headless, driven by puppeteer-core over WebDriver BiDi.
import puppeteer from 'puppeteer-core';

// A profile that asks nothing of the network and shows nothing on a first run.
const preferences = {
  'app.update.disabledForTesting': true,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'network.connectivity-service.enabled': false,
  'services.settings.server': 'data:,',
};

export async function startFirefox() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: preferences,
  });
  return {
    // A page of `viewport` CSS pixels that runs each of `scripts` ([function, ...arguments]) in
    // every document before the document's own.
    async newPage(viewport, ...scripts) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      for (const [script, ...args] of scripts) await page.evaluateOnNewDocument(script, ...args);
      return page;
    },
    // A Firefox that hangs on its way out is killed.
    async close() {
      const stuck = setTimeout(() => browser.process()?.kill('SIGKILL'), 10_000);
      await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
      clearTimeout(stuck);
    },
  };
}
