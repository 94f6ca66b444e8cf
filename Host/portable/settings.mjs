// The host's settings, read once from the environment the launcher passes on.
import { fileURLToPath } from 'node:url';

export const defaultPort = 8870;

// The agent lies beside the host in the product folder; it is never looked up through PATH.
export const agentPath = fileURLToPath(new URL('../bin/agent', import.meta.url));
export const viewerFolder = fileURLToPath(new URL('./viewer/', import.meta.url));

export function readSettings(environment = process.env) {
  const address = environment.QUILLFEN_ADDRESS || '127.0.0.1';
  const portText = environment.QUILLFEN_PORT ?? '';
  const port = portText === '' ? defaultPort : Number(portText);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`QUILLFEN_PORT must be a port number from 0 to 65535, not "${portText}"`);
  }
  return { address, port, agentPath, viewerFolder };
}
