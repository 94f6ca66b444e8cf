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
    // Functions these pass to a page (playwright's page.evaluate, or Firefox's) run in the viewer's.
    files: [
      'tests/host/browser.test.mjs', 'tests/host/firefox.test.mjs', 'tests/host/remote-browser.test.mjs',
      'tests/host/desktop.mjs', 'bench/host-latency.mjs',
    ],
    languageOptions: {
      globals: {
        window: 'readonly',
        document: 'readonly',
        performance: 'readonly',
        requestAnimationFrame: 'readonly',
        createImageBitmap: 'readonly',
        OffscreenCanvas: 'readonly',
        Blob: 'readonly',
        atob: 'readonly',
        location: 'readonly',
        KeyboardEvent: 'readonly',
        DataTransfer: 'readonly',
        ClipboardEvent: 'readonly',
        PointerEvent: 'readonly',
        DOMMatrix: 'readonly',
        getComputedStyle: 'readonly',
      },
    },
  },
  {
    files: ['Host/portable/viewer/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.browser },
  },
];
