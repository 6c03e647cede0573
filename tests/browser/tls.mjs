// Certificates of the HTTPS tests, made with openssl: a test CA and server
// certificates for 127.0.0.1 that it signed, and the Chromium switch that
// trusts that CA.
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import tls from 'node:tls';
import path from 'node:path';

function openssl(args) {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

// Makes the CA in dir; returns { dir, ca } (ca: the CA's PEM file).
export function makeTestCa(dir) {
  mkdirSync(dir, { recursive: true });
  openssl(['req', '-x509', ...ec, '-days', '2', '-subj', '/CN=Orvandel HTTPS Test CA',
    '-keyout', path.join(dir, 'ca-key.pem'), '-out', path.join(dir, 'ca.pem')]);
  writeFileSync(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\n');
  return { dir, ca: path.join(dir, 'ca.pem') };
}

// A certificate for 127.0.0.1 of serial (a number) with its own key, as a
// server presents it: its chain file (the certificate, then the CA) and key.
export function makeServerCertificate({ dir, ca }, serial) {
  const stem = path.join(dir, `server${serial}`);
  openssl(['req', ...ec, '-subj', '/CN=127.0.0.1', '-keyout', `${stem}-key.pem`, '-out', `${stem}.csr`]);
  openssl(['x509', '-req', '-in', `${stem}.csr`, '-CA', ca, '-CAkey', path.join(dir, 'ca-key.pem'),
    '-set_serial', String(serial), '-days', '2', '-extfile', path.join(dir, 'ext.cnf'),
    '-out', `${stem}.pem`]);
  writeFileSync(`${stem}-chain.pem`, readFileSync(`${stem}.pem`, 'utf8') + readFileSync(ca, 'utf8'));
  return { chain: `${stem}-chain.pem`, key: `${stem}-key.pem` };
}

// Chromium trusts certificates whose chain holds a certificate of this
// public key: the test CA, which the servers' chain files carry.
export function trustCaSwitch({ ca }) {
  const spki = new X509Certificate(readFileSync(ca)).publicKey.export({ type: 'spki', format: 'der' });
  return `--ignore-certificate-errors-spki-list=${createHash('sha256').update(spki).digest('base64')}`;
}

// The serial number (hexadecimal, as node gives it) of the certificate the
// server at port shows in a new handshake verified against the CA.
export function servedSerial(port, { ca }) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, ca: readFileSync(ca) }, () => {
      const serial = socket.getPeerCertificate().serialNumber;
      socket.end();
      resolve(serial);
    });
    socket.on('error', reject);
  });
}
