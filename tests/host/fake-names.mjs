// Loaded with --import into the host: names in FAKE_NAMES ({ "name": "address" }) are looked up
// as that address, as a DNS server the test does not have would answer; other names as usual.
import dns from 'node:dns';
import { isIP } from 'node:net';
import { syncBuiltinESMExports } from 'node:module';

const names = JSON.parse(process.env.FAKE_NAMES ?? '{}');
const answerFor = (name, options) => {
  const address = names[String(name).toLowerCase()];
  if (address === undefined) return null;
  const answer = { address, family: isIP(address) };
  return typeof options === 'object' && options?.all ? [answer] : answer;
};

const { lookup } = dns;
dns.lookup = (name, options, callback) => {
  const answer = answerFor(name, options);
  if (!answer) return lookup(name, options, callback);
  const done = callback ?? options;
  if (Array.isArray(answer)) process.nextTick(done, null, answer);
  else process.nextTick(done, null, answer.address, answer.family);
  return {};
};
const { lookup: lookupPromise } = dns.promises;
dns.promises.lookup = async (name, options) => answerFor(name, options) ?? lookupPromise(name, options);
syncBuiltinESMExports();
