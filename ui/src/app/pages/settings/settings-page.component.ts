import { Component } from '@angular/core';

// Placeholder: the route's target until this screen is built.
@Component({
  selector: 'app-settings-page',
  template: '',
})
export class SettingsPageComponent {}
