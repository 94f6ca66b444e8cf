// The host's certificate: the one the settings name, or one made at each start for the machine's
// names and addresses, whose fresh key lives in this process's memory only and is never written.
import { X509Certificate, createHash, webcrypto } from 'node:crypto';
import { isIP } from 'node:net';
import 'reflect-metadata'; // the certificate library's dependency injection needs it first
import * as x509 from '@peculiar/x509';

const validDays = 365;
const dayMs = 24 * 60 * 60 * 1000;
const signing = { name: 'ECDSA', namedCurve: 'P-256', hash: 'SHA-256' };

// The SHA-256 of the certificate's DER bytes as browsers show it: "AB:CD:…".
export function fingerprintOf(certificatePem) {
  const der = new X509Certificate(certificatePem).raw;
  return createHash('sha256').update(der).digest('hex').toUpperCase().match(/../g).join(':');
}

function pem(label, bytes) {
  const lines = Buffer.from(bytes).toString('base64').match(/.{1,64}/g);
  return `-----BEGIN ${label}-----\n${lines.join('\n')}\n-----END ${label}-----\n`;
}

// `names`: host names and IP addresses the certificate is for.
export async function selfSignedCertificate(names) {
  x509.cryptoProvider.set(webcrypto);
  const keys = await webcrypto.subtle.generateKey(signing, true, ['sign', 'verify']);
  const alternatives = [...new Set(names)].map((name) => ({
    type: isIP(name) ? 'ip' : 'dns',
    value: name,
  }));
  const now = Date.now();
  const certificate = await x509.X509CertificateGenerator.createSelfSigned({
    serialNumber: Buffer.from(webcrypto.getRandomValues(new Uint8Array(16))).toString('hex').replace(/^[89a-f]/, '1'),
    name: 'CN=Quillfen screen sharing',
    notBefore: new Date(now - dayMs),
    notAfter: new Date(now + validDays * dayMs),
    signingAlgorithm: signing,
    keys,
    extensions: [
      new x509.BasicConstraintsExtension(false, undefined, true),
      new x509.KeyUsagesExtension(x509.KeyUsageFlags.digitalSignature, true),
      new x509.ExtendedKeyUsageExtension([x509.ExtendedKeyUsage.serverAuth]),
      new x509.SubjectAlternativeNameExtension(alternatives),
    ],
  });
  const cert = certificate.toString('pem');
  const key = pem('PRIVATE KEY', await webcrypto.subtle.exportKey('pkcs8', keys.privateKey));
  return { cert, key, fingerprint: fingerprintOf(cert) };
}

// How the host speaks TLS, after Mozilla's "intermediate" configuration: TLS 1.2 with forward
// secrecy and AEAD ciphers only (no CBC, CCM, ARIA or SHA-1 suites), TLS 1.3 with OpenSSL's
// suites, and the client's order of preference.
export const serverTlsOptions = {
  minVersion: 'TLSv1.2',
  ciphers: [
    'ECDHE-ECDSA-AES128-GCM-SHA256',
    'ECDHE-RSA-AES128-GCM-SHA256',
    'ECDHE-ECDSA-AES256-GCM-SHA384',
    'ECDHE-RSA-AES256-GCM-SHA384',
    'ECDHE-ECDSA-CHACHA20-POLY1305',
    'ECDHE-RSA-CHACHA20-POLY1305',
  ].join(':'),
  honorCipherOrder: false,
};
