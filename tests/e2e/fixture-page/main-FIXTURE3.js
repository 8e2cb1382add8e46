import { greeting } from './chunk-FIXTURE2.js';

// Shows that module scripts and their imports load from the private origin.
document.querySelector('app-root').textContent = greeting();
document.body.dataset.ready = 'yes';
