import { Component, computed, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { ImageOff, ImagePlus, LucideAngularModule } from 'lucide-angular';
import { DataService } from '../../core/data.service';
import { failureText } from '../../core/failure';
import { Category, Location, Product, ProductDetail, ProductInput } from '../../core/models';
import { TOAST_ICONS, Toast, ToastKind } from '../../core/toast';
import { ToastCardComponent, ToastTitles } from '../../shared/toast-card.component';
import { readChosenPicture } from '../../core/chosen-picture';
import { decimalText, readDecimal } from '../../shared/decimal-text';
import { EmptiedFormDirective } from '../../shared/emptied-form.directive';

const LISTS_FAILED = 'Impossible de charger les listes.';
const PRODUCT_FAILED = 'Impossible de charger le produit.';
/** How the back end begins its refusal of a product too large for the window: it says why, so it shows. */
const PRODUCT_TOO_LARGE = 'Ce produit est trop volumineux';
const REQUIRED_MISSING = 'Code, nom et catégorie sont obligatoires.';
const MINIMUM_NOT_A_NUMBER = 'Le stock minimum doit être un nombre.';
const DUPLICATE_CODE = 'Un produit avec ce code existe déjà. Veuillez choisir un autre code.';
const SAVE_FAILED = "Erreur lors de l'enregistrement.";
const CREATED = 'Produit créé avec succès.';
const UPDATED = 'Produit mis à jour avec succès.';
// The back end's refusal of a code already used.
const DUPLICATE_CODE_FAILURE = 'UNIQUE constraint failed: products.code';

export const UNIT_OPTIONS = [
  { value: 'piece', label: 'Pièce' },
  { value: 'carton', label: 'Carton' },
  { value: 'lot', label: 'Lot' },
  { value: 'boite', label: 'Boîte' },
  { value: 'paquet', label: 'Paquet' },
  { value: 'unite', label: 'Unité' },
] as const;

/** The decimal integer at the start of the route parameter (blanks and one sign allowed), or null. */
export function parseProductId(param: string | null): number | null {
  if (param === null || param === 'new') return null;
  const id = Number.parseInt(param, 10);
  return Number.isNaN(id) ? null : id;
}

// What the form shows of a product: its data fields, the category possibly not chosen yet.
type FormValues = Omit<Product, 'id' | 'is_active' | 'category_id'> & { category_id: number | null };

// The form of a new product.
const EMPTY_PRODUCT: FormValues = {
  code: '', name: '', reference_interne: null, barcode: null, category_id: null, brand_manufacturer: null,
  unit: 'piece', conditionnement: null, stock_minimum: 0, default_location_id: null, description_short: null,
  description_long: null, notes_internes: null,
};

/** Why the form shows no picture of a product that has one, too large for the window to carry. */
export function leftOutPictureText(bytes: number): string {
  return `Image non affichée : trop lourde pour la fenêtre (${Math.ceil(bytes / 1e6)} Mo). Retirez-la ou remplacez-la par une image plus légère.`;
}

/** The trimmed text, or null when nothing remains. */
function optionalText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

/** Creates a product or edits one: its thirteen data fields, then its one picture. */
@Component({
  selector: 'app-product-form',
  imports: [FormsModule, RouterLink, LucideAngularModule, ToastCardComponent, EmptiedFormDirective],
  templateUrl: './product-form.component.html',
})
export class ProductFormComponent {
  private readonly data = inject(DataService);
  private readonly router = inject(Router);
  readonly toast = new Toast();
  readonly toastTitles: ToastTitles = { success: 'Succès', error: 'Erreur', warning: 'Attention', info: 'Info' };
  readonly message = this.toast.message;
  readonly messageKind = this.toast.messageKind;

  readonly id = signal<number | null>(null);
  // In edit mode nothing may be saved before the product has been read: a save over blank
  // fields would overwrite its category, unit, minimum and picture.
  readonly productLoaded = signal(false);
  // The product of edit mode is missing or unreadable: the error box offers the way back.
  readonly productFailed = signal(false);
  readonly categories = signal<Category[]>([]);
  readonly locations = signal<Location[]>([]);
  readonly imagePreview = signal<string | null>(null);
  // The size of the product's stored picture when the window was not given it (too large to
  // carry): a save then keeps it, unless it is removed or replaced.
  readonly leftOutPicture = signal<number | null>(null);
  readonly loading = signal(false);
  readonly error = signal<string | null>(null);

  code = '';
  name = '';
  category_id: number | null = null;
  unit = 'piece';
  reference_interne = '';
  barcode = '';
  brand_manufacturer = '';
  conditionnement = '';
  // The minimum as typed: read by submit, whatever the system's locale ("2,5" or "2.5").
  stock_minimum = '0';
  default_location_id: number | null = null;
  description_short = '';
  description_long = '';
  notes_internes = '';

  readonly unitOptions = UNIT_OPTIONS;
  readonly ImagePlus = ImagePlus;
  readonly ImageOff = ImageOff;
  readonly leftOutPictureText = leftOutPictureText;
  readonly ErrorIcon = TOAST_ICONS.error;

  readonly canSave = computed(() => !this.loading() && (this.id() === null || this.productLoaded()));

  // Counts the entries into the form: an answer that arrives after the route has moved on
  // belongs to an earlier entry and is dropped.
  private entry = 0;
  // The address the form moved to by itself after creating its product: no new entry.
  private ownAddress: string | null = null;

  constructor() {
    // The router keeps this screen when only the id changes (another product, history, a typed
    // address), so each change of the parameter is an entry of its own.
    inject(ActivatedRoute)
      .paramMap.pipe(takeUntilDestroyed())
      .subscribe((params) => this.enter(params.get('id')));
  }

  private enter(param: string | null): void {
    if (param !== null && param === this.ownAddress) {
      this.ownAddress = null;
      return;
    }
    this.ownAddress = null;
    this.entry++;
    this.clearForm();
    this.id.set(parseProductId(param));
    void this.loadRefs();
    const id = this.id();
    if (id !== null) void this.loadProduct(id);
  }

  /** Every field and state back to those of an empty form; the lists stay until reloaded. */
  private clearForm(): void {
    this.fill(EMPTY_PRODUCT);
    this.imagePreview.set(null);
    this.leftOutPicture.set(null);
    this.productLoaded.set(false);
    this.productFailed.set(false);
    this.loading.set(false);
    this.error.set(null);
  }

  async loadRefs(): Promise<void> {
    const entry = this.entry;
    try {
      const [categories, locations] = await Promise.all([this.data.categoriesList(), this.data.locationsList()]);
      if (entry !== this.entry) return;
      // Only an empty category is filled, so the product's own wins whichever load ends first.
      if (this.category_id === null && categories.length > 0) this.category_id = categories[0].id;
      this.categories.set(categories);
      this.locations.set(locations);
    } catch {
      if (entry === this.entry) this.error.set(LISTS_FAILED);
    }
  }

  async loadProduct(id: number): Promise<void> {
    const entry = this.entry;
    this.loading.set(true);
    let detail: ProductDetail | null = null;
    let failed = PRODUCT_FAILED;
    try {
      detail = await this.data.productGet(id);
    } catch (failure) {
      // A product that cannot be read is told like a missing one (neither can be edited), unless
      // it is too large for the window: the back end's reason then shows.
      const text = failureText(failure, PRODUCT_FAILED);
      if (text.startsWith(PRODUCT_TOO_LARGE)) failed = text;
    }
    if (entry !== this.entry) return;
    if (detail) {
      this.fill(detail.product);
      this.imagePreview.set(detail.image_data_url ?? null);
      this.leftOutPicture.set(detail.left_out_image_size ?? null);
      this.productLoaded.set(true);
    } else {
      // A product that no longer exists (a restore, a stale address) cannot be edited either.
      this.productFailed.set(true);
      this.error.set(failed);
    }
    this.loading.set(false);
  }

  /** The product's values in the fields, a null text as empty. */
  private fill(p: FormValues): void {
    this.code = p.code;
    this.name = p.name;
    this.category_id = p.category_id;
    this.unit = p.unit;
    this.reference_interne = p.reference_interne ?? '';
    this.barcode = p.barcode ?? '';
    this.brand_manufacturer = p.brand_manufacturer ?? '';
    this.conditionnement = p.conditionnement ?? '';
    this.stock_minimum = decimalText(p.stock_minimum);
    this.default_location_id = p.default_location_id;
    this.description_short = p.description_short ?? '';
    this.description_long = p.description_long ?? '';
    this.notes_internes = p.notes_internes ?? '';
  }

  showToast(text: string, kind: ToastKind = 'info'): void {
    this.toast.show(text, kind);
  }

  onImageChange(event: Event): void {
    readChosenPicture(event, (dataUrl) => {
      this.imagePreview.set(dataUrl);
      this.leftOutPicture.set(null);
    });
  }

  removeImage(): void {
    this.imagePreview.set(null);
    this.leftOutPicture.set(null);
  }

  async submit(): Promise<void> {
    if (!this.canSave()) return;
    const category = this.category_id;
    if (this.code.trim() === '' || this.name.trim() === '' || category === null) {
      this.error.set(REQUIRED_MISSING);
      return;
    }
    const minimum = readDecimal(this.stock_minimum);
    if (minimum.kind === 'invalid') {
      this.error.set(MINIMUM_NOT_A_NUMBER);
      return;
    }
    this.loading.set(true);
    this.error.set(null);
    const fields: ProductInput = {
      code: this.code.trim(),
      name: this.name.trim(),
      reference_interne: optionalText(this.reference_interne),
      barcode: optionalText(this.barcode),
      category_id: category,
      brand_manufacturer: optionalText(this.brand_manufacturer),
      unit: this.unit,
      conditionnement: optionalText(this.conditionnement),
      stock_minimum: minimum.kind === 'number' ? minimum.value : null,
      default_location_id: this.default_location_id,
      description_short: optionalText(this.description_short),
      description_long: optionalText(this.description_long),
      notes_internes: optionalText(this.notes_internes),
    };
    const creating = this.id() === null;
    const picture = this.imagePreview();
    // A stored picture the form was not given is sent back only as removed or replaced.
    const keepStoredPicture = this.leftOutPicture() !== null;
    // A save outlives a move to another address; what it learns then no longer belongs on screen.
    const entry = this.entry;
    let id = this.id();
    try {
      if (id !== null) {
        await this.data.productUpdate(id, fields);
      } else {
        id = await this.data.productCreate(fields);
        // The product exists from here on: a retry after a failed picture must update it, not
        // create it again under the same code.
        if (entry === this.entry) {
          this.id.set(id);
          this.productLoaded.set(true);
        }
      }
      if (!keepStoredPicture) await this.data.productSetImage(id, picture);
      if (entry !== this.entry) return;
      this.showToast(creating ? CREATED : UPDATED, 'success');
      void this.router.navigateByUrl('/products');
    } catch (failure) {
      if (entry !== this.entry) return;
      const text = failureText(failure, SAVE_FAILED);
      const message = text.includes(DUPLICATE_CODE_FAILURE) ? DUPLICATE_CODE : text;
      this.error.set(message);
      this.showToast(message, 'error');
      if (creating && id !== null) this.moveToOwnAddress(id);
    } finally {
      if (entry === this.entry) this.loading.set(false);
    }
  }

  /** The product created here is edited from now on: the address names it, in place of "new". */
  private moveToOwnAddress(id: number): void {
    this.ownAddress = String(id);
    void this.router.navigateByUrl(`/products/${id}`, { replaceUrl: true });
  }
}
