import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { FormsModule } from '@angular/forms';
import { EmptiedFormDirective } from './emptied-form.directive';

@Component({
  imports: [FormsModule, EmptiedFormDirective],
  template: `
    @if (shown()) {
      <form (ngSubmit)="submitted = true">
        <input name="code" [(ngModel)]="code" />
        <select name="unit" [(ngModel)]="unit">
          @for (u of units; track u) {
            <option [ngValue]="u">{{ u }}</option>
          }
        </select>
        <input type="file" />
      </form>
    }
  `,
})
class HostComponent {
  readonly shown = signal(true);
  readonly units = ['piece', 'carton'];
  code = 'PAP';
  unit = 'piece';
  submitted = false;
}

describe('EmptiedFormDirective', () => {
  it('leaves nothing inside a form that goes with its view, and nothing of it in the page', async () => {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    await fixture.whenStable();
    const element = fixture.nativeElement as HTMLElement;
    const form = element.querySelector('form') as HTMLFormElement;
    expect([form.elements.length, (form.elements.namedItem('code') as HTMLInputElement).value]).toEqual([3, 'PAP']);

    fixture.componentInstance.shown.set(false);
    fixture.detectChanges();
    expect([form.isConnected, form.childNodes.length, element.querySelector('form')]).toEqual([false, 0, null]);
  });

  it('keeps a form that stays in its view as it is', async () => {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    await fixture.whenStable();
    const form = (fixture.nativeElement as HTMLElement).querySelector('form') as HTMLFormElement;
    fixture.componentInstance.code = 'STY';
    fixture.detectChanges();
    await fixture.whenStable();
    expect([form.isConnected, form.elements.length, (form.elements.namedItem('code') as HTMLInputElement).value])
      .toEqual([true, 3, 'STY']);
  });
});
