import { Component } from '@angular/core';

// Placeholder: the route's target until this screen is built.
@Component({
  selector: 'app-movements-list',
  template: '',
})
export class MovementsListComponent {}
