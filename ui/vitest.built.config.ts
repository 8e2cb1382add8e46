import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { defineConfig, mergeConfig } from 'vitest/config';

import base from './vitest.config';

// The front end's tests as `ng test` built them, run again without building them again:
// `ng test --dump-virtual-files` writes its build into a folder, named here by TOVALIN_BUILT_TESTS,
// and this runs those files with the settings the Angular builder gives vitest (the test bed set up
// first, vitest's globals, one environment shared by the files of a worker).
const folder = process.env['TOVALIN_BUILT_TESTS'];
if (!folder || !existsSync(join(folder, 'init-testbed.js'))) {
  throw new Error('TOVALIN_BUILT_TESTS names no folder of built tests: ' + folder);
}
const setupFiles = ['init-testbed.js', 'vitest-mock-patch.js'];
if (existsSync(join(folder, 'polyfills.js'))) setupFiles.unshift('polyfills.js');

export default mergeConfig(
  base,
  defineConfig({
    root: folder,
    server: { watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
    resolve: { mainFields: ['es2020', 'module', 'main'], conditions: ['es2015', 'es2020', 'module'] },
    test: {
      name: 'stock',
      include: ['spec-*.js'],
      setupFiles,
      globals: true,
      isolate: false,
      sequence: { setupFiles: 'list' },
      environment: 'jsdom',
      watch: false,
    },
  }),
);
