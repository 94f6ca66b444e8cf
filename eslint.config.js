// ESLint for the host, its viewer, their tests and benchmarks: the recommended rules.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build*/', 'node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.mjs', 'eslint.config.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.node },
  },
  {
    // Functions these pass to playwright's page.evaluate run in the viewer's page.
    files: ['tests/host/browser.test.mjs', 'bench/host-latency.mjs'],
    languageOptions: { globals: { window: 'readonly', document: 'readonly' } },
  },
  {
    files: ['Host/portable/viewer/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.browser },
  },
];
